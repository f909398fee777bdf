// Dialogs driven as an operator would: message routing, ending keys,
// layout, combo order, error boxes and painting while minimised.
#include <functional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "platform/ui/dialog_widget.h"
#include "support/testkit.h"
#include "test_resources.h"

using kv::testkit::Control;
using kv::testkit::WindowOf;

namespace {

// Application used by these tests: InitInstance returns FALSE, ExitInstance returns 7, and ID_HELP
// commands that no window handles are counted in helps.
class TestApp : public CWinApp {
public:
    int helps = 0;
    bool initRan = false;
    BOOL InitInstance() override
    {
        initRan = true;
        return FALSE;
    }
    int ExitInstance() override { return 7; }
    afx_msg void OnHelpProbe() { ++helps; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestApp, CWinApp)
    ON_COMMAND(ID_HELP, &TestApp::OnHelpProbe)
END_MESSAGE_MAP()

TestApp theTestApp;

// Test dialog that logs each handled message to events as a short string, so a test can compare
// the order in which messages reached their handlers.
class TestDlg : public CDialog {
public:
    // IDD_TEST is the template with the combo; tests also pass IDD_DEFAULT_OK, IDD_BROKEN and
    // 4242.
    explicit TestDlg(UINT id = IDD_TEST, CWnd* parent = nullptr) : CDialog(id, parent) {}
    std::vector<std::string> events;
    CComboBox m_combo;
    std::function<BOOL(TestDlg&)> onInit;
    HICON icon = AfxGetApp()->LoadIcon(IDI_TEST);

protected:
    void DoDataExchange(CDataExchange* dx) override
    {
        CDialog::DoDataExchange(dx);
        // Only the IDD_TEST template's combo is attached to m_combo; for other templates m_combo
        // stays without a window.
        if (m_nIDTemplate == IDD_TEST) DDX_Control(dx, IDC_COMBO, m_combo);
    }
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // The script's return value becomes OnInitDialog's, for example FALSE from an init that
        // has already closed the dialog.
        return onInit ? onInit(*this) : TRUE;
    }
    afx_msg void OnSysCommand(UINT id, LPARAM lParam)
    {
        char text[32];
        // The id is written in hex: SC_MOVE gives "sys:f010", SC_CLOSE "sys:f060" and the custom
        // system menu item 16 "sys:10".
        std::snprintf(text, sizeof text, "sys:%x", id);
        events.push_back(text);
        CDialog::OnSysCommand(id, lParam);
    }
    afx_msg void OnPaint()
    {
        if (!IsIconic()) {
            CDialog::OnPaint();
            return;
        }
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        CRect rect;
        GetClientRect(&rect);
        // With a 32-pixel icon this is (width - 31) / 2, which the minimised test checks; integer
        // division rounds toward zero.
        dc.DrawIcon((rect.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2,
                    (rect.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2, icon);
    }
    afx_msg HCURSOR OnQueryDragIcon() { return static_cast<HCURSOR>(icon); }
    afx_msg void OnGo() { events.push_back("go"); }
    afx_msg void OnCheck()
    {
        // Logs the state after the click, so the first click logs "check:1".
        events.push_back("check:" + std::to_string(static_cast<CButton*>(GetDlgItem(IDC_CHECK))->GetCheck()));
    }
    afx_msg void OnSelChange()
    {
        CString text;
        // With nothing selected GetCurSel gives CB_ERR, and GetLBText then throws; the exception
        // test relies on this.
        m_combo.GetLBText(m_combo.GetCurSel(), text);
        events.push_back(std::string("sel:") + static_cast<LPCTSTR>(text));
    }
    afx_msg void OnEditChange() { events.push_back("edit"); }
    afx_msg void OnMenuFirst() { events.push_back("menu"); }
    afx_msg void OnMenuOther() { events.push_back("other"); }
    afx_msg void OnThrow()
    {
        // Opening a missing path throws from the constructor, so "after throw" is never logged.
        CFile file("/nonexistent/image.bin", CFile::typeBinary);
        events.push_back("after throw");
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_GO, &TestDlg::OnGo)
    ON_BN_CLICKED(IDC_CHECK, &TestDlg::OnCheck)
    ON_BN_CLICKED(IDC_THROW, &TestDlg::OnThrow)
    ON_CBN_SELCHANGE(IDC_COMBO, &TestDlg::OnSelChange)
    ON_CBN_EDITCHANGE(IDC_COMBO, &TestDlg::OnEditChange)
    ON_COMMAND(ID_MENU_FIRST, &TestDlg::OnMenuFirst)
    ON_COMMAND(ID_MENU_OTHER, &TestDlg::OnMenuOther)
END_MESSAGE_MAP()

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kv::testkit::EnsureApplication();
        RegisterTestResources();
        // Each test starts with no main window and the help count at zero.
        theTestApp.m_pMainWnd = nullptr;
        theTestApp.helps = 0;
    }

    // Runs `actions` inside the dialog's modal loop; ends it if they did not.
    INT_PTR Run(TestDlg& dlg, const std::function<void(QWidget*)>& actions)
    {
        // After the actions, an end with -99 is queued, but only while the window still exists;
        // the QPointer turns null if the actions destroyed it.
        kv::testkit::AnswerNextModal([&dlg, actions](QWidget* window) {
            actions(window);
            QPointer<QWidget> still(window);
            QTimer::singleShot(0, [&dlg, still] {
                if (still) dlg.EndDialog(-99);
            });
        });
        return dlg.DoModal();
    }

    static QComboBox* Combo(QWidget* w) { return qobject_cast<QComboBox*>(Control(w, IDC_COMBO)); }
};

TEST_F(DialogTest, EachKindOfMapEntryReachesItsHandler)
{
    TestDlg dlg;
    theTestApp.m_pMainWnd = &dlg;
    dlg.onInit = [](TestDlg& d) {
        d.m_combo.AddString("SD-card2:E");
        return TRUE;
    };
    // Expected events: the click gives "go", the check "check:1", typing "S" "edit", Down selects
    // the only entry, the menu "menu", F1 goes to the application, SC_MOVE gives "sys:f010", and
    // Esc ends with IDCANCEL.
    INT_PTR result = Run(dlg, [&](QWidget* w) {
        QTest::mouseClick(Control(w, IDC_GO), Qt::LeftButton);
        QTest::mouseClick(Control(w, IDC_CHECK), Qt::LeftButton);
        QTest::keyClicks(Combo(w)->lineEdit(), "S");
        QTest::keyClick(Combo(w), Qt::Key_Down);
        auto* bar = w->findChild<QMenuBar*>("kv_menu_bar");
        ASSERT_NE(bar, nullptr);
        bar->actions().at(0)->menu()->actions().at(0)->trigger();
        QTest::keyClick(w, Qt::Key_F1);
        dlg.SendMessage(WM_SYSCOMMAND, SC_MOVE, 0);
        QTest::keyClick(w, Qt::Key_Escape);
    });
    EXPECT_EQ(result, IDCANCEL);
    std::vector<std::string> expected = {"go", "check:1", "edit", "sel:SD-card2:E", "menu", "sys:f010"};
    EXPECT_EQ(dlg.events, expected);
    EXPECT_EQ(theTestApp.helps, 1);  // F1: no window maps ID_HELP, the application does
    // Once DoModal returns, the main window pointer and the window handles of the dialog and its
    // combo are cleared.
    EXPECT_EQ(theTestApp.m_pMainWnd, nullptr);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(dlg.m_combo.m_hWnd, nullptr);
}

TEST_F(DialogTest, KeysAndCloseBoxEndADialogWithoutOkOrCancel)
{
    struct Case {
        const char* name;
        std::function<void(QWidget*)> act;
        INT_PTR result;
        bool sawSysClose;
    };
    // Only the close box and Alt+F4 go through SC_CLOSE; Enter gives IDOK and Esc IDCANCEL without
    // a system command.
    std::vector<Case> cases = {
        {"Enter in combo edit", [](QWidget* w) { QTest::keyClick(Combo(w)->lineEdit(), Qt::Key_Return); }, IDOK, false},
        {"Enter on check box", [](QWidget* w) { QTest::keyClick(Control(w, IDC_CHECK), Qt::Key_Enter); }, IDOK, false},
        {"Esc", [](QWidget* w) { QTest::keyClick(Control(w, IDC_GO), Qt::Key_Escape); }, IDCANCEL, false},
        {"close box", [](QWidget* w) { w->close(); }, IDCANCEL, true},
        {"Alt+F4", [](QWidget* w) { QTest::keyClick(w, Qt::Key_F4, Qt::AltModifier); }, IDCANCEL, true},
    };
    for (const Case& c : cases) {
        TestDlg dlg;
        EXPECT_EQ(Run(dlg, c.act), c.result) << c.name;
        bool sawClose = std::find(dlg.events.begin(), dlg.events.end(), "sys:f060") != dlg.events.end();
        EXPECT_EQ(sawClose, c.sawSysClose) << c.name;
    }
}

TEST_F(DialogTest, EnterOnFocusedPushButtonClicksItAndDialogStays)
{
    TestDlg dlg;
    bool openAfterEnter = false;
    INT_PTR result = Run(dlg, [&](QWidget* w) {
        Control(w, IDC_GO)->setFocus();
        // Enter on a focused push button clicks it instead of ending the dialog with IDOK.
        QTest::keyClick(Control(w, IDC_GO), Qt::Key_Return);
        openAfterEnter = dlg.m_hWnd != nullptr && w->isVisible();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    EXPECT_TRUE(openAfterEnter);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dlg.events, std::vector<std::string>{"go"});
}

TEST_F(DialogTest, InitThatClosesTheDialogNeverShowsIt)
{
    TestDlg dlg;
    bool visible = true;
    // The box runs before the window is shown, and WM_CLOSE during init ends the dialog before it
    // ever appears.
    dlg.onInit = [&](TestDlg& d) {
        d.MessageBox(" Please insert your card!");
        d.SendMessage(WM_CLOSE);
        visible = d.IsWindowVisible();
        return FALSE;
    };
    INT_PTR result = 0;
    auto boxes = kv::testkit::CollectMessageBoxes([&] { result = dlg.DoModal(); });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(visible);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, " Please insert your card!");
    EXPECT_EQ(boxes[0].caption, "KavrinoTest");
    EXPECT_EQ(boxes[0].icon, QMessageBox::NoIcon);
    // One button: the box offers only OK.
    EXPECT_EQ(boxes[0].buttons, 1);
}

TEST_F(DialogTest, MissingTemplateOrPictureFailsAtOnce)
{
    // No template has id 4242; both DoModal calls return -1 without running a modal loop.
    TestDlg missing(4242), broken(IDD_BROKEN);
    EXPECT_EQ(missing.DoModal(), -1);
    EXPECT_EQ(broken.DoModal(), -1);
}

TEST_F(DialogTest, StartStateAndLayoutInDialogUnits)
{
    TestDlg dlg;
    Run(dlg, [&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), QString("Test dialog"));
        EXPECT_EQ(w->parentWidget(), nullptr);  // own taskbar entry
        EXPECT_FALSE(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        QPoint centre = w->screen()->availableGeometry().center();
        EXPECT_LE((w->frameGeometry().center() - centre).manhattanLength(), 4);
        EXPECT_TRUE(w->focusWidget() == Combo(w) || w->focusWidget() == Combo(w)->lineEdit());
        EXPECT_FALSE(Control(w, IDC_EDIT)->isEnabled());
        EXPECT_EQ(dlg.m_combo.GetCurSel(), CB_ERR);
        EXPECT_EQ(Combo(w)->currentText(), QString());

        kv::ui::BaseUnits units = kv::ui::BaseUnitsOf(w->font());
        EXPECT_EQ(units.y, QFontMetrics(w->font()).height());
        // Rounds du * base / div to the nearest pixel; horizontal units are a quarter of the base
        // and vertical ones an eighth. For example, with base x 6, px(10, 6, 4) = (60 + 2) / 4 =
        // 15.
        auto px = [](int du, int base, int div) { return (du * base + div / 2) / div; };
        EXPECT_EQ(Control(w, IDC_LABEL)->geometry(),
                  QRect(px(10, units.x, 4), px(20, units.y, 8), px(40, units.x, 4), px(8, units.y, 8)));
        EXPECT_EQ(Control(w, IDC_GO)->geometry(),
                  QRect(px(10, units.x, 4), px(90, units.y, 8), px(40, units.x, 4), px(14, units.y, 8)));
        // The field's height stays under the 60 units the template gives it, as the dropped-down
        // list is not counted.
        EXPECT_LT(Combo(w)->height(), px(60, units.y, 8));  // the list is not part of the field
        QList<QLabel*> pictures;
        for (QLabel* label : w->findChildren<QLabel*>()) {
            if (!label->pixmap().isNull()) pictures << label;
        }
        ASSERT_EQ(pictures.size(), 2);
        EXPECT_EQ(pictures[0]->size(), QSize(6, 3));    // a bitmap keeps its own size
        EXPECT_EQ(pictures[1]->size(), QSize(32, 32));  // an icon shows at 32 x 32
        QTest::keyClick(w, Qt::Key_Escape);
    });
}

TEST_F(DialogTest, SortedComboInsertsInCaseInsensitiveTextOrder)
{
    TestDlg dlg;
    std::vector<int> indices;
    dlg.onInit = [&](TestDlg& d) {
        // Insertions return 0, 0, 0 and 3: "SD-card10:a" sorts before "SD-card2:E", "sd-card1:a"
        // before both, since a shorter prefix comes first, and "SD-card3:F" after all three.
        for (const char* label : {"SD-card2:E", "SD-card10:a", "sd-card1:a", "SD-card3:F"})
            indices.push_back(d.m_combo.AddString(label));
        return TRUE;
    };
    Run(dlg, [&](QWidget* w) {
        QStringList order;
        for (int i = 0; i < Combo(w)->count(); ++i) order << Combo(w)->itemText(i);
        EXPECT_EQ(order, QStringList({"sd-card1:a", "SD-card10:a", "SD-card2:E", "SD-card3:F"}));
        EXPECT_EQ(dlg.m_combo.GetCurSel(), CB_ERR);
        CString text;
        dlg.m_combo.GetWindowText(text);
        EXPECT_TRUE(text.IsEmpty());
    });
    EXPECT_EQ(indices, (std::vector<int>{0, 0, 0, 3}));
}

TEST_F(DialogTest, ExceptionsLeavingHandlersShowErrorBoxAndDialogGoesOn)
{
    TestDlg dlg;
    std::vector<kv::testkit::ShownBox> boxes;
    bool stillOpen = false;
    Run(dlg, [&](QWidget* w) {
        boxes = kv::testkit::CollectMessageBoxes([&] {
            // No entry is selected, so the handler's GetLBText gets -1 and throws before it logs
            // anything.
            dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_COMBO, CBN_SELCHANGE), 0);  // GetLBText(-1)
            QTest::mouseClick(Control(w, IDC_THROW), Qt::LeftButton);
        });
        stillOpen = w->isVisible();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(dlg.events.empty());  // neither handler went past its failing call
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Encountered an improper argument.");
    EXPECT_NE(boxes[1].text.find("/nonexistent/image.bin"), std::string::npos);
    for (const auto& box : boxes) {
        EXPECT_EQ(box.icon, QMessageBox::Warning);
        EXPECT_EQ(box.caption, "KavrinoTest");
    }
}

TEST_F(DialogTest, SystemMenuItemsAndReplacedMenuBarSendCommands)
{
    TestDlg dlg;
    dlg.onInit = [](TestDlg& d) {
        CMenu* sys = d.GetSystemMenu(FALSE);
        sys->AppendMenu(MF_SEPARATOR);
        sys->AppendMenu(MF_STRING, 16, "About Test(&A)...");
        CMenu other;
        other.LoadMenu(IDR_OTHER_MENU);
        d.SetMenu(&other);  // `other` is destroyed on return; the window keeps its copy
        return TRUE;
    };
    Run(dlg, [&](QWidget* w) {
        // Alt+Space opens the system menu; the appended item with id 16 logs "sys:10" and the
        // replaced menu bar's first item logs "other".
        QTest::keyClick(w, Qt::Key_Space, Qt::AltModifier);
        auto* sys = w->findChild<QMenu*>("kv_system_menu");
        ASSERT_NE(sys, nullptr);
        QStringList texts;
        for (QAction* a : sys->actions()) texts << a->text();
        EXPECT_EQ(texts, QStringList({"&Move", "", "&Close\tAlt+F4", "", "About Test(&A)..."}));
        sys->actions().last()->trigger();
        sys->close();
        w->findChild<QMenuBar*>("kv_menu_bar")->actions().at(0)->menu()->actions().at(0)->trigger();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"sys:10", "other"}));
}

TEST_F(DialogTest, MinimisedPaintDrawsIconCentredTowardZero)
{
    TestDlg dlg;
    Run(dlg, [&](QWidget* w) {
        kv::ui::ResetDrawnIcon();
        dlg.SendMessage(WM_PAINT);
        EXPECT_EQ(kv::ui::LastDrawnIcon().calls, 0);  // not minimised: default painting
        w->showMinimized();
        ASSERT_TRUE(dlg.IsIconic());
        dlg.SendMessage(WM_PAINT);
        // The icon is centred in the client widget, not the frame.
        auto* client = static_cast<kv::ui::DialogWidget*>(w)->client();
        kv::ui::DrawnIcon drawn = kv::ui::LastDrawnIcon();
        EXPECT_EQ(drawn.x, (client->width() - 31) / 2);
        EXPECT_EQ(drawn.y, (client->height() - 31) / 2);
        EXPECT_EQ(drawn.icon, dlg.icon);
        EXPECT_EQ(reinterpret_cast<HICON>(dlg.SendMessage(WM_QUERYDRAGICON)), dlg.icon);
        QTest::keyClick(w, Qt::Key_Escape);
    });
}

TEST_F(DialogTest, NestedDialogDisablesMainWindowAndEnterPressesDefault)
{
    TestDlg main;
    theTestApp.m_pMainWnd = &main;
    bool mainDisabledMeanwhile = false;
    INT_PTR inner = 0;
    Run(main, [&](QWidget* w) {
        TestDlg language(IDD_DEFAULT_OK);
        // Runs inside the inner dialog's loop: the main window is disabled meanwhile, and Enter on
        // the check box presses the template's default button, giving IDOK.
        kv::testkit::AnswerNextModal([&](QWidget* l) {
            mainDisabledMeanwhile = !w->isEnabled();
            QTest::keyClick(Control(l, IDC_CHECK), Qt::Key_Return);
        });
        inner = language.DoModal();
        EXPECT_TRUE(w->isEnabled());
        QTest::keyClick(w, Qt::Key_Escape);
    });
    EXPECT_TRUE(mainDisabledMeanwhile);
    EXPECT_EQ(inner, IDOK);
}

TEST_F(DialogTest, MessageBoxCaptionFollowsExecutableName)
{
    kv::testkit::EnsureApplication("/somewhere/Other.Name.exe");
    // Cleared so the caption comes from the executable name: "Other.Name.exe" loses only its last
    // extension, giving "Other.Name". The default application is restored afterwards.
    theTestApp.m_pszAppName = nullptr;
    kv::ui::PrepareApplication("/somewhere/Other.Name.exe");
    auto boxes = kv::testkit::CollectMessageBoxes([] { AfxMessageBox("hello"); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Other.Name");
    theTestApp.m_pszAppName = nullptr;
    kv::testkit::EnsureApplication();
}

TEST_F(DialogTest, StartAppEndsAfterInitInstanceReturnsFalse)
{
    // StartApp returns ExitInstance's 7 after InitInstance returns FALSE.
    EXPECT_EQ(kv::testkit::StartApp(&theTestApp), 7);
    EXPECT_TRUE(theTestApp.initRan);
}

}  // namespace
