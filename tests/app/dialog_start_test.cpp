// The main dialog at start: language, system menu, disk list, and the end of
// the program when no disk opens.
#include <unistd.h>

#include <QMenu>
#include <QMenuBar>
#include <fstream>
#include <gtest/gtest.h>

#include "app/OrvaldeMakerDlg.h"
#include "support/operator.h"
#include "support/sandbox.h"

namespace {

using kv::test::Operator;
using kv::test::Sandbox;
using kv::test::TextOf;
using Texts = std::vector<std::string>;

// Disk images are sized in multiples of this; each image is 16 MiB.
const uint64_t kMiB = 1024 * 1024;

// Disk 0: the system disk. Disk 1: fixed, one partition (D:). Disk 2: a card
// with one partition (E:). Disk 10: a card without partitions.
void DescribeDisks(Sandbox& sandbox)
{
    sandbox.folder("c");
    for (const char* name : {"system.img", "fixed.img", "card2.img", "card10.img"})
        sandbox.image(name, 16 * kMiB);
    // The partition text uses the sfdisk script format: a DOS label with one partition starting at
    // sector 2048, of type c.
    sandbox.partition("fixed.img", "label: dos\nstart=2048, type=c\n");
    sandbox.partition("card2.img", "label: dos\nstart=2048, type=c\n");
    sandbox.describe(R"(
[system]
root = c
[disk 0]
image = system.img
[disk 1]
image = fixed.img
[disk 2]
image = card2.img
removable = yes
[disk 10]
image = card10.img
removable = yes
)");
    // ASSERT in a helper returns only from the helper, so a failed chdir still lets the calling
    // test go on.
    ASSERT_EQ(chdir(sandbox.folder("work").c_str()), 0);
}

// Returns the first menu-bar entry followed by its items, or an empty list when the dialog has no
// menu bar or the bar has no entries.
Texts MenuTexts(CKavrinoDlg& dlg)
{
    Texts texts;
    auto* window = reinterpret_cast<QWidget*>(dlg.GetSafeHwnd());
    auto* bar = window->findChild<QMenuBar*>();
    if (bar == nullptr || bar->actions().isEmpty())
        return texts;
    QAction* help = bar->actions().first();
    texts.push_back(help->text().toStdString());
    for (QAction* item : help->menu()->actions())
        texts.push_back(item->text().toStdString());
    return texts;
}

struct LanguageCase {
    const char* name;
    const char* ini;  // nullptr: no file
    bool chinese;
    bool menuAttached;
};

TEST(DialogStart, LanguageFromTheIniFile)
{
    // Without the file the dialog stays English. The last case expects Chinese even with keys
    // cased differently and a value of 0.
    const LanguageCase cases[] = {
        {"no file", nullptr, false, false},
        {"english", "[language]\nenglish=1\nchinese=\n", false, true},
        {"chinese", "[language]\nenglish=\nchinese=1\n", true, true},
        {"both", "[language]\nenglish=1\nchinese=1\n", true, true},
        {"zero counts", "[Language]\nChinese=0\n", true, true},
    };
    for (const LanguageCase& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        DescribeDisks(sandbox);
        if (c.ini != nullptr)
            std::ofstream(sandbox.path("langu.ini")) << c.ini;
        Operator op;
        op.runMainDialog([&](CKavrinoDlg& dlg) {
            CString caption;
            dlg.GetWindowText(caption);
            if (c.chinese) {
                EXPECT_STREQ(caption, "uboot烧卡工具");
                EXPECT_EQ(TextOf(dlg, IDC_STATIC_DISK), "选中SD卡：");
                EXPECT_EQ(TextOf(dlg, IDC_STATIC_PARTITION), "分区和格式化：");
                EXPECT_EQ(TextOf(dlg, IDC_STATIC_FILE), "选择文件：");
                EXPECT_EQ(TextOf(dlg, IDC_CHECK_PARTITION), "是");
                EXPECT_EQ(TextOf(dlg, IDC_BUTTON_MAKE), "制作");
                EXPECT_EQ(TextOf(dlg, IDC_BUTTON_OPEN), "打开");
                EXPECT_EQ(MenuTexts(dlg), (Texts{"帮助", "版本", "语言", "升级"}));
            } else {
                EXPECT_STREQ(caption, "OrvaldeMaker");
                EXPECT_EQ(TextOf(dlg, IDC_STATIC_DISK), "Choose disk：");
                EXPECT_EQ(TextOf(dlg, IDC_STATIC_PARTITION), "To Partition and Format SD-card:");
                EXPECT_EQ(TextOf(dlg, IDC_STATIC_FILE), "Choose your bin files:");
                EXPECT_EQ(TextOf(dlg, IDC_CHECK_PARTITION), "Yes");
                EXPECT_EQ(TextOf(dlg, IDC_BUTTON_MAKE), "Make");
                EXPECT_EQ(TextOf(dlg, IDC_BUTTON_OPEN), "Open");
                EXPECT_EQ(MenuTexts(dlg), (Texts{"Help", "Language", "Version", "Update"}));
            }
        });
        // Starting in any language must not raise a message box.
        EXPECT_EQ(op.texts(), Texts{});
    }
}

TEST(DialogStart, SystemMenuGetsAboutAndLanguageItems)
{
    Sandbox sandbox;
    DescribeDisks(sandbox);
    Operator op;
    op.runMainDialog([&](CKavrinoDlg& dlg) {
        CMenu* menu = dlg.GetSystemMenu(FALSE);
        ASSERT_NE(menu, nullptr);
        int count = menu->GetMenuItemCount();
        ASSERT_GE(count, 4);
        CString about;
        CString language;
        // The system menu ends with a separator, the About item, a separator and the Language
        // item.
        menu->GetMenuString(count - 3, about, MF_BYPOSITION);
        menu->GetMenuString(count - 1, language, MF_BYPOSITION);
        EXPECT_STREQ(about, "About OrvaldeMaker(&A)...");
        EXPECT_STREQ(language, "Language Version");
        // The About item has ID 16 and the Language item ID 1; separators report ID 0.
        EXPECT_EQ(menu->GetMenuItemID(count - 3), 16u);
        EXPECT_EQ(menu->GetMenuItemID(count - 1), 1u);
        EXPECT_EQ(menu->GetMenuItemID(count - 4), 0u);  // separators
        EXPECT_EQ(menu->GetMenuItemID(count - 2), 0u);
    });
}

TEST(DialogStart, DiskListHoldsCardLabelsInTextOrder)
{
    Sandbox sandbox;
    DescribeDisks(sandbox);
    // Listing the disks opens them, and every handle must be closed again by the time the script
    // runs.
    int handlesBefore = kv::win::OpenHandleCount();
    Operator op;
    op.runMainDialog([&](CKavrinoDlg& dlg) {
        EXPECT_EQ(kv::test::ListEntries(dlg, IDC_COMBO_DISK),
                  (Texts{"SD-card1:a", "SD-card10:a", "SD-card2:E"}));
        // No disk is chosen at start, so the combo box shows no selection and empty text.
        EXPECT_EQ(dlg.m_comboDisk.GetCurSel(), CB_ERR);
        EXPECT_EQ(TextOf(dlg, IDC_COMBO_DISK), "");
        EXPECT_EQ(dlg.m_nNoImage, 1);
        EXPECT_EQ(kv::win::OpenHandleCount(), handlesBefore);
        // "Make" at once does nothing: nothing is chosen.
        kv::test::Click(dlg, IDC_BUTTON_MAKE);
    });
    EXPECT_EQ(op.texts(), Texts{});
}

TEST(DialogStart, NoDiskEndsTheProgram)
{
    Sandbox sandbox;
    sandbox.folder("c");
    sandbox.image("system.img", 16 * kMiB);
    sandbox.describe("[system]\nroot = c\n[disk 0]\nimage = system.img\n");
    Operator op;
    bool scriptRan = false;
    // With only the system disk present, the dialog shows its box and returns before the script
    // can run.
    INT_PTR result = op.runMainDialog([&](CKavrinoDlg&) { scriptRan = true; });
    EXPECT_EQ(op.texts(), Texts{" Please insert your card!"});
    // Captioned with the executable's name.
    EXPECT_EQ(op.boxes().at(0).caption, "app_tests");
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(scriptRan);
}

}  // namespace
