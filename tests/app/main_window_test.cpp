// The main window as the operator finds it, the ways it ends, the image
// choice, and the icon while minimised.
#include <pwd.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>
#include <QTest>
#include <gtest/gtest.h>

#include "app/OrvaldeMakerDlg.h"
#include "platform/ui/qt_bridge.h"
#include "support/operator.h"
#include "support/sandbox.h"

namespace {

using kv::test::Operator;
using kv::test::Sandbox;

// The root is "c" and disk 1 is a removable 16 MiB image. Running from "work" puts the language
// file in the sandbox root, the working directory's parent. A failed ASSERT returns only from this
// helper.
void DescribeOneCard(Sandbox& sandbox)
{
    sandbox.folder("c");
    sandbox.image("card.img", 16 * 1024 * 1024);
    sandbox.describe("[system]\nroot = c\ndevice = 0\n[disk 1]\nimage = card.img\nremovable = yes\n");
    ASSERT_EQ(chdir(sandbox.folder("work").c_str()), 0);
}

// On this platform a window handle is the QWidget pointer itself.
QWidget* WindowOf(CKavrinoDlg& dlg)
{
    return reinterpret_cast<QWidget*>(dlg.GetSafeHwnd());
}

// Where the window's keyboard focus is: the widget, and the control it
// belongs to (a combo box's edit field counts as the combo box).
QWidget* FocusIn(CKavrinoDlg& dlg)
{
    // Falls back to the window itself, so key clicks always have a target even when nothing holds
    // focus.
    QWidget* focus = WindowOf(dlg)->focusWidget();
    return focus != nullptr ? focus : WindowOf(dlg);
}

// Walks up from the focused widget to the first ancestor with a control ID. An inner edit field
// therefore reports its combo box; 0 means no control holds focus.
int FocusedControl(CKavrinoDlg& dlg)
{
    for (QWidget* w = WindowOf(dlg)->focusWidget(); w != nullptr; w = w->parentWidget())
        if (int id = kv::ui::ControlId(w); id != 0)
            return id;
    return 0;
}

TEST(MainWindow, StartStateAndTabOrder)
{
    Sandbox sandbox;
    DescribeOneCard(sandbox);
    Operator op;
    op.runMainDialog([&](CKavrinoDlg& dlg) {
        EXPECT_EQ(FocusedControl(dlg), IDC_COMBO_DISK);
        auto* yes = qobject_cast<QCheckBox*>(kv::test::Control(dlg, IDC_CHECK_PARTITION));
        ASSERT_NE(yes, nullptr);
        EXPECT_FALSE(yes->isChecked());
        EXPECT_FALSE(kv::test::Control(dlg, IDC_EDIT_FILE)->isEnabled());
        // The disabled path field is passed over.
        std::vector<int> order;
        // Four presses wrap round from the disk list back to it. The disabled path field never
        // appears in the order.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(FocusIn(dlg), Qt::Key_Tab);
            order.push_back(FocusedControl(dlg));
        }
        EXPECT_EQ(order, (std::vector<int>{IDC_BUTTON_MAKE, IDC_BUTTON_OPEN, IDC_CHECK_PARTITION,
                                           IDC_COMBO_DISK}));
        // Laid out in dialog units: "Open" stands right of the path field, level with it.
        QRect edit = kv::test::Control(dlg, IDC_EDIT_FILE)->geometry();
        QRect open = kv::test::Control(dlg, IDC_BUTTON_OPEN)->geometry();
        EXPECT_EQ(edit.top(), open.top());
        EXPECT_LT(edit.right(), open.left());
    });
}

TEST(MainWindow, WaysToEnd)
{
    struct Case {
        const char* name;
        std::function<void(CKavrinoDlg&)> act;
        INT_PTR result;
    } cases[] = {
        {"Esc", [](CKavrinoDlg& dlg) { QTest::keyClick(FocusIn(dlg), Qt::Key_Escape); },
         IDCANCEL},
        {"Enter in the disk list",
         [](CKavrinoDlg& dlg) { QTest::keyClick(FocusIn(dlg), Qt::Key_Return); }, IDOK},
        {"Alt+F4",
         [](CKavrinoDlg& dlg) { QTest::keyClick(FocusIn(dlg), Qt::Key_F4, Qt::AltModifier); },
         IDCANCEL},
        {"close box", [](CKavrinoDlg& dlg) { WindowOf(dlg)->close(); },
         IDCANCEL},
    };
    // Each case gets a fresh sandbox and operator. Only Enter ends with IDOK, and no case may show
    // a message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        DescribeOneCard(sandbox);
        Operator op;
        bool ended = false;
        INT_PTR result = op.runMainDialog([&](CKavrinoDlg& dlg) {
            c.act(dlg);
            ended = Operator::DialogEnded(dlg);
        });
        EXPECT_TRUE(ended);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(op.texts(), std::vector<std::string>{});
    }
}

// Step trace: a first cancel leaves the flag 1 and the path empty. Picking "first", then "second",
// sets the flag to 0 and shows each path. A cancel after that sets the flag back to 1 but keeps
// the second path in the field.
TEST(MainWindow, ImageChoiceFollowsThePicks)
{
    Sandbox sandbox;
    DescribeOneCard(sandbox);
    std::string first = sandbox.image("first.bin", 10);
    std::string second = sandbox.image("second.bin", 10);
    std::string answer;  // empty: cancel the dialog
    QString title;
    QStringList filters;
    Operator op;
    op.setOnModal([&](QWidget* window) {
        auto* files = qobject_cast<QFileDialog*>(window);
        if (files == nullptr)
            return false;
        title = files->windowTitle();
        filters = files->nameFilters();
        // Any other answer goes to the operator's picker, which completes the dialog with that
        // path.
        if (answer.empty())
            files->reject();
        else
            Operator::PickFile(answer)(window);
        return true;
    });
    op.runMainDialog([&](CKavrinoDlg& dlg) {
        struct Step {
            std::string pick;
            int flag;
            std::string path;
        } steps[] = {{"", 1, ""}, {first, 0, first}, {second, 0, second}, {"", 1, second}};
        for (const Step& step : steps) {
            answer = step.pick;
            kv::test::Click(dlg, IDC_BUTTON_OPEN);
            EXPECT_EQ(dlg.m_nNoImage, step.flag) << step.pick;
            EXPECT_EQ(kv::test::TextOf(dlg, IDC_EDIT_FILE), step.path);
        }
    });
    // Title and filters are overwritten on each open, so these check the dialog of the last step.
    EXPECT_EQ(title, "File open dialogs");
    EXPECT_EQ(filters, QStringList{"Text Files(*.bin)"});
}

// Elevated by pkexec or sudo, the file dialog offers the home of the
// operator who asked as its one home among the places (accounts 1 and 2
// stand in for one: their homes exist); not elevated, it starts where it
// always does. The working folder stays either way.
TEST(MainWindow, ElevatedFileDialogOffersTheOperatorsHome)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs to run as root, as the elevated program does";
    const struct {
        const char* variable;  // nullptr: no record of a caller
        const char* value;
        uid_t account;
    } cases[] = {{nullptr, nullptr, 0}, {"PKEXEC_UID", "1", 1}, {"SUDO_UID", "2", 2}, {"SUDO_USER", nullptr, 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.variable ? k.variable : "none");
        const passwd* account = k.account ? getpwuid(k.account) : nullptr;
        // GTEST_SKIP here ends the whole test, including the cases not yet run.
        if (k.account && (account == nullptr || !QFileInfo(account->pw_dir).isDir()))
            GTEST_SKIP() << "no account " << k.account << " with a home folder";
        QString home = account ? QFileInfo(account->pw_dir).absoluteFilePath() : QString();
        // All three variables are cleared first, so each case sees only its own variable.
        for (const char* name : {"PKEXEC_UID", "SUDO_UID", "SUDO_USER"})
            unsetenv(name);
        if (k.variable)
            setenv(k.variable, k.value ? k.value : account->pw_name, 1);
        Sandbox sandbox;
        DescribeOneCard(sandbox);
        QList<QUrl> places;
        QString directory, current;
        Operator op;
        op.setOnModal([&](QWidget* window) {
            auto* files = qobject_cast<QFileDialog*>(window);
            if (files == nullptr)
                return false;
            places = files->sidebarUrls();
            directory = files->directory().absolutePath();
            current = QDir::currentPath();
            files->reject();
            return true;
        });
        op.runMainDialog([&](CKavrinoDlg& dlg) { kv::test::Click(dlg, IDC_BUTTON_OPEN); });
        // Cleared before the checks, so the variable does not outlive the case even when a check
        // fails.
        if (k.variable)
            unsetenv(k.variable);
        EXPECT_EQ(current, QString::fromStdString(sandbox.path("work")));
        if (k.variable)
            EXPECT_EQ(places, (QList<QUrl>{QUrl(QStringLiteral("file:")), QUrl::fromLocalFile(home)}));
        else
            EXPECT_EQ(directory, current);
    }
}

// The icon size is taken as 32. For example, a 160-pixel-wide client area gives (160 - 32 + 1) / 2
// = 64 with integer division.
TEST(MainWindow, MinimisedWindowDrawsItsIconCentred)
{
    Sandbox sandbox;
    DescribeOneCard(sandbox);
    Operator op;
    op.runMainDialog([&](CKavrinoDlg& dlg) {
        auto* window = reinterpret_cast<QWidget*>(dlg.GetSafeHwnd());
        window->showMinimized();
        Operator::settle();
        ASSERT_TRUE(dlg.IsIconic());
        // Reset first, so the count covers only the paint sent next and must be exactly one.
        kv::ui::ResetDrawnIcon();
        dlg.SendMessage(WM_PAINT, 0, 0);
        CRect client;
        dlg.GetClientRect(&client);
        kv::ui::DrawnIcon drawn = kv::ui::LastDrawnIcon();
        EXPECT_EQ(drawn.calls, 1);
        EXPECT_EQ(drawn.x, (client.Width() - 32 + 1) / 2);
        EXPECT_EQ(drawn.y, (client.Height() - 32 + 1) / 2);
        // Dragging must use the same icon handle that the paint drew.
        EXPECT_EQ(reinterpret_cast<HCURSOR>(dlg.SendMessage(WM_QUERYDRAGICON, 0, 0)), drawn.icon);
        // Restores the window before the callback returns.
        window->showNormal();
    });
}

}  // namespace
