// The Help menu, the system menu's two items, the about box, the language
// dialog and the hand-over to the updater library.
#include <unistd.h>

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "app/OrvaldeMakerDlg.h"
#include "support/operator.h"
#include "support/sandbox.h"

namespace {

using kv::test::Operator;
using kv::test::ReadFile;
using kv::test::Sandbox;
using Texts = std::vector<std::string>;

// Builds a machine whose root is folder "c" and whose disk 1 is a removable 16 MiB image. It then
// makes "work" the current directory, so files written in the sandbox root, such as langu.ini, sit
// in its parent. A failed ASSERT here returns only from this helper, not from the test.
void DescribeOneCard(Sandbox& sandbox)
{
    sandbox.folder("c");
    sandbox.image("card.img", 16 * 1024 * 1024);
    sandbox.describe("[system]\nroot = c\ndevice = 0\n[disk 1]\nimage = card.img\nremovable = yes\n");
    ASSERT_EQ(chdir(sandbox.folder("work").c_str()), 0);
}

// Records the title of every dialog that opens and plays `actions` in the
// language dialog: "english", "chinese" (click that box), then "ok" or "cancel".
struct DialogWatcher {
    Texts opened;
    // Filled when a dialog has no native window, or when that window's transient parent is not the
    // main window's.
    Texts unowned;  // dialogs that the window manager would not keep above the main window
    // Read before any action is played, so each pair shows what the dialog loaded, not what the
    // test clicked.
    std::vector<std::pair<bool, bool>> ticksAtOpen;  // language dialog: English, Chinese
    // Default: the language dialog is closed with Cancel and nothing is clicked first.
    std::vector<std::string> actions = {"cancel"};

    // The returned callback captures this, so the watcher must stay alive while the operator can
    // still call it. Returning true tells the operator the window has been answered; false leaves
    // windows the watcher does not claim to the operator.
    std::function<bool(QWidget*)> handler()
    {
        return [this](QWidget* window) {
            // The program's dialogs are windows named after their templates.
            if (!window->objectName().startsWith("dialog_"))
                return false;
            opened.push_back(window->windowTitle().toStdString());
            // On this platform a window handle is the QWidget pointer itself, so the main window's
            // widget is reached by a cast.
            auto* main = reinterpret_cast<QWidget*>(AfxGetMainWnd()->GetSafeHwnd());
            if (window->windowHandle() == nullptr || window->windowHandle()->transientParent() != main->windowHandle())
                unowned.push_back(opened.back());
            // Only the language dialog plays the scripted actions; every other claimed dialog is
            // dismissed with Escape.
            if (opened.back() == "language")
                playLanguage(window);
            else
                QTest::keyClick(window, Qt::Key_Escape);
            return true;
        };
    }

    // Finds both boxes by their text and records their ticks. It then plays the actions in order.
    // "english" and "chinese" match no button, so the loop moves on to the next action. The first
    // "ok" or "cancel" that finds its button clicks it and returns, so any actions after it are
    // never played.
    void playLanguage(QWidget* window)
    {
        QCheckBox* english = nullptr;
        QCheckBox* chinese = nullptr;
        for (QCheckBox* box : window->findChildren<QCheckBox*>()) {
            if (box->text() == "English Version")
                english = box;
            if (box->text() == "Chinese Version")
                chinese = box;
        }
        // Both boxes must be found before anything is recorded; otherwise ticksAtOpen stays empty
        // and the caller's size check fails.
        ASSERT_TRUE(english && chinese);
        ticksAtOpen.emplace_back(english->isChecked(), chinese->isChecked());
        for (const std::string& action : actions) {
            if (action == "english")
                QTest::mouseClick(english, Qt::LeftButton);
            else if (action == "chinese")
                QTest::mouseClick(chinese, Qt::LeftButton);
            for (QPushButton* button : window->findChildren<QPushButton*>()) {
                if ((action == "ok" && button->text() == "OK") ||
                    (action == "cancel" && button->text() == "Cancel")) {
                    QTest::mouseClick(button, Qt::LeftButton);
                    return;
                }
            }
        }
    }
};

// Each case starts a fresh operator and main dialog and sends one system command. The main dialog
// must still be open afterwards, and exactly the listed dialogs must open, each owned by the main
// window. SC_MOVE must open none of the program's dialogs.
TEST(HelpCommands, SystemCommandsOpenTheirDialogs)
{
    Sandbox sandbox;
    DescribeOneCard(sandbox);
    struct Case {
        UINT command;
        Texts opened;
    } cases[] = {{16, {"About OrvaldeMaker"}}, {1, {"language"}},   {0x11, {"About OrvaldeMaker"}},
                 {0x1F, {"About OrvaldeMaker"}}, {0x21, {"language"}}, {SC_MOVE, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Operator op;
        DialogWatcher watcher;
        op.setOnModal(watcher.handler());
        op.runMainDialog([&](CKavrinoDlg& dlg) {
            dlg.SendMessage(WM_SYSCOMMAND, c.command, 0);
            EXPECT_FALSE(Operator::DialogEnded(dlg));
        });
        // An exact match, so a missing dialog or an extra one both fail.
        EXPECT_EQ(watcher.opened, c.opened);
        EXPECT_EQ(watcher.unowned, Texts{});
    }
    // Close goes on to the dialog's default handling, which ends the program.
    Operator op;
    bool ended = false;
    // SC_CLOSE is not taken by the program's handler: the dialog ends, and the run returns
    // IDCANCEL.
    INT_PTR result = op.runMainDialog([&](CKavrinoDlg& dlg) {
        dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        ended = Operator::DialogEnded(dlg);
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(result, IDCANCEL);
}

TEST(HelpCommands, BothMenusReachTheSameHandlers)
{
    // An empty langu.ini (no section) counts as English; "chinese=1" selects Chinese. Each pass
    // has its own sandbox, so the two settings never meet.
    for (bool chinese : {false, true}) {
        SCOPED_TRACE(chinese ? "chinese" : "english");
        Sandbox sandbox;
        DescribeOneCard(sandbox);
        std::ofstream(sandbox.path("langu.ini")) << (chinese ? "[language]\nchinese=1\n" : "");
        Operator op;
        DialogWatcher watcher;
        op.setOnModal(watcher.handler());
        op.runMainDialog([&](CKavrinoDlg& dlg) {
            auto* bar = reinterpret_cast<QWidget*>(dlg.GetSafeHwnd())->findChild<QMenuBar*>();
            ASSERT_NE(bar, nullptr);
            // Triggers every item of the first menu on the bar, in menu order. The expected lists
            // show that the two languages order the same two items in reverse.
            for (QAction* item : bar->actions().first()->menu()->actions())
                item->trigger();
        });
        Texts expected = chinese ? Texts{"About OrvaldeMaker", "language"}
                                 : Texts{"language", "About OrvaldeMaker"};
        EXPECT_EQ(watcher.opened, expected);
    }
}

TEST(HelpCommands, AboutBoxShowsTheVersion)
{
    Sandbox sandbox;
    DescribeOneCard(sandbox);
    Operator op;
    Texts labels;
    // Claims only the about box; other windows go back to the operator.
    op.setOnModal([&](QWidget* window) {
        if (window->windowTitle() != "About OrvaldeMaker")
            return false;
        // Non-empty labels in child order; the first one must carry the version text.
        for (QLabel* label : window->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                labels.push_back(label->text().toStdString());
        QTest::keyClick(window, Qt::Key_Escape);
        return true;
    });
    op.runMainDialog([&](CKavrinoDlg& dlg) { dlg.SendMessage(WM_COMMAND, ID_HELP_VERSION, 0); });
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front(), "OrvaldeMaker V1.0.1-131126_Beta");
}

struct LanguageCase {
    const char* name;
    const char* ini;  // nullptr: no file
    std::vector<std::string> actions;
    std::pair<bool, bool> ticksAtOpen;
    // With "same" the file must still hold exactly what the case wrote before the run.
    const char* iniAfter;  // nullptr: no file; "same": unchanged
};

// Traces: with no file and OK, neither box is ticked and no file appears. "english=yes" with
// "chinese=1" ticks only English, so a non-empty english key wins. Clicking Chinese with
// "english=1" rewrites the file as english empty and chinese=1, so the boxes exclude each other.
// Clicking an already ticked English keeps it ticked. "cancel keeps the click" shows that the file
// is written on each click, not on OK.
TEST(LanguageDialog, TicksTheStoredChoiceAndWritesEachClick)
{
    const LanguageCase cases[] = {
        {"no file, OK", nullptr, {"ok"}, {false, false}, nullptr},
        {"english set", "[language]\nenglish=yes\nchinese=1\n", {"cancel"}, {true, false}, "same"},
        {"chinese only", "[language]\nenglish=\nchinese=1\n", {"ok"}, {false, true}, "same"},
        {"click chinese", "[language]\nenglish=1\nchinese=\n", {"chinese", "ok"}, {true, false},
         "[language]\nenglish=\nchinese=1\n"},
        {"click ticked english", "[language]\nenglish=1\nchinese=\n", {"english", "ok"},
         {true, false}, "[language]\nenglish=1\nchinese=\n"},
        {"cancel keeps the click", nullptr, {"english", "cancel"}, {false, false},
         "[language]\nenglish=1\nchinese=\n"},
    };
    for (const LanguageCase& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        DescribeOneCard(sandbox);
        std::string ini = sandbox.path("langu.ini");
        if (c.ini != nullptr)
            std::ofstream(ini) << c.ini;
        Operator op;
        DialogWatcher watcher;
        watcher.actions = c.actions;
        op.setOnModal(watcher.handler());
        op.runMainDialog([&](CKavrinoDlg& dlg) { dlg.SendMessage(WM_COMMAND, ID_HELP_LANGUAGE, 0); });
        // The command must open the language dialog exactly once; otherwise the indexing that
        // follows would be meaningless.
        ASSERT_EQ(watcher.ticksAtOpen.size(), 1u);
        EXPECT_EQ(watcher.ticksAtOpen[0], c.ticksAtOpen);
        if (c.iniAfter == nullptr)
            EXPECT_FALSE(std::filesystem::exists(ini));
        else
            EXPECT_EQ(ReadFile(ini), std::string(c.iniAfter) == "same" ? c.ini : c.iniAfter);
    }
}

// One sandbox serves both passes, so the file written by the Chinese pass is the one the English
// pass starts from. The caption of the running window never changes after the choice; only the
// next start shows it.
TEST(LanguageDialog, ChoiceAppliesAtTheNextStart)
{
    Sandbox sandbox;
    DescribeOneCard(sandbox);
    for (const char* choice : {"chinese", "english"}) {
        SCOPED_TRACE(choice);
        std::string captionBefore;
        {
            Operator op;
            DialogWatcher watcher;
            watcher.actions = {choice, "ok"};
            op.setOnModal(watcher.handler());
            op.runMainDialog([&](CKavrinoDlg& dlg) {
                dlg.SendMessage(WM_COMMAND, ID_HELP_LANGUAGE, 0);
                CString caption;
                dlg.GetWindowText(caption);
                captionBefore = static_cast<LPCTSTR>(caption);
            });
        }
        // Before the choice, the caption is the one the previous pass left in force: English in
        // the first pass, Chinese in the second.
        EXPECT_EQ(captionBefore, std::string(choice) == "chinese" ? "OrvaldeMaker" : "uboot烧卡工具");

        Operator next;
        next.runMainDialog([&](CKavrinoDlg& dlg) {
            CString caption;
            dlg.GetWindowText(caption);
            EXPECT_STREQ(caption, std::string(choice) == "chinese" ? "uboot烧卡工具" : "OrvaldeMaker");
        });
    }
}

TEST(Update, HandsOverToTheUpdaterLibrary)
{
    Sandbox sandbox;
    DescribeOneCard(sandbox);
    std::string libraries = sandbox.folder("libraries");
    std::string log = sandbox.path("update.log");
    // The library folder and the log file are both taken from the environment, so each run reads
    // the same two paths.
    setenv("KAVRINO_LIBRARY_DIR", libraries.c_str(), 1);
    setenv("KAVRINO_UPDATE_LOG", log.c_str(), 1);
    // A copy in the current directory is never loaded.
    std::filesystem::copy_file(KAVRINO_UPDATE_DLL, sandbox.path("work/Update.dll"));

    // Sends both update commands in one run. With the full library, each command loads it, calls
    // the entry point and frees it, which gives the two identical rounds checked in the log.
    auto update = [] {
        Operator op;
        op.runMainDialog([](CKavrinoDlg& dlg) {
            dlg.SendMessage(WM_COMMAND, ID_HELP_UPDATE, 0);
            dlg.SendMessage(WM_COMMAND, ID_HELP_UPDATE_CN, 0);
        });
        return op.texts();
    };
    // Only the copy in the current directory exists, so no log is written and no message is shown.
    EXPECT_EQ(update(), Texts{});
    EXPECT_FALSE(std::filesystem::exists(log));

    // A library without the entry point is loaded and freed, nothing called.
    std::filesystem::copy_file(KAVRINO_NO_ENTRY_DLL, libraries + "/Update.dll");
    EXPECT_EQ(update(), Texts{});
    EXPECT_FALSE(std::filesystem::exists(log));

    std::filesystem::copy_file(KAVRINO_UPDATE_DLL, libraries + "/Update.dll",
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(update(), Texts{});
    EXPECT_EQ(ReadFile(log), "loaded\nNewTestFtpUpdate\nunloaded\nloaded\nNewTestFtpUpdate\nunloaded\n");
    // Cleared at the end, so later tests in the same process do not see the library folder or the
    // log path.
    unsetenv("KAVRINO_LIBRARY_DIR");
    unsetenv("KAVRINO_UPDATE_LOG");
}

}  // namespace
