// The program's resources: dialog templates (in dialog units), menus, the
// string table, pictures and the version record.
#include "platform/platform.h"
#include "res/pictures.h"
#include "res/resource.h"

namespace {

using kv::res::ControlTemplate;
using kv::res::DialogTemplate;

// Every control is a visible child window; the entries below add the class-specific styles.
const DWORD kChild = WS_CHILD | WS_VISIBLE;

// Positions and sizes are in dialog units. In each control entry, the last field names the picture
// that an SS_ICON or SS_BITMAP static shows, such as IDR_MAINFRAME here.
const DialogTemplate kAboutBox = {
    IDD_ABOUTBOX, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0,
    0, 0, 235, 55, 0, "About OrvaldeMaker", "宋体", 9, 0, false, 0,
    {
        {"STATIC", IDC_STATIC, nullptr, kChild | SS_ICON, 0, 11, 17, 20, 20, IDR_MAINFRAME},
        {"STATIC", IDC_STATIC, "OrvaldeMaker V1.0.1-131126_Beta",
         kChild | SS_LEFT | SS_NOPREFIX | WS_GROUP, 0, 40, 10, 133, 8, 0},
        {"STATIC", IDC_STATIC, "Boot image writer for SD cards", kChild | SS_LEFT | WS_GROUP, 0,
         40, 25, 119, 8, 0},
        {"BUTTON", IDOK, "OK", kChild | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 0, 178, 7, 50,
         14, 0},
    }};

// Starts with the English menu attached. CBS_SORT makes the combo box order its entries by text,
// and the disk-list test expects exactly that order.
const DialogTemplate kMainDialog = {
    IDD_MAIN_DIALOG,
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    WS_EX_APPWINDOW, 0, 0, 292, 190, IDR_MENU_ENGLISH, "OrvaldeMaker", "宋体", 9, 0, false, 1,
    {
        {"STATIC", IDC_STATIC_DISK, "Choose disk：", kChild | SS_LEFT | WS_GROUP, 0, 29, 37, 52,
         17, 0},
        {"COMBOBOX", IDC_COMBO_DISK, nullptr,
         kChild | CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP, 0, 101, 35, 81, 57, 0},
        {"STATIC", IDC_STATIC_FILE, "Choose your bin files:", kChild | SS_LEFT | WS_GROUP, 0, 29,
         119, 52, 17, 0},
        {"EDIT", IDC_EDIT_FILE, nullptr,
         kChild | WS_DISABLED | WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, 0, 29, 138, 221, 14, 0},
        {"BUTTON", IDC_BUTTON_MAKE, "Make", kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 188, 157, 50,
         14, 0},
        {"BUTTON", IDC_BUTTON_OPEN, "Open", kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 257, 138, 25,
         14, 0},
        {"STATIC", IDC_STATIC_PARTITION, "To Partition and Format SD-card:",
         kChild | SS_LEFT | WS_GROUP, 0, 28, 80, 50, 17, 0},
        {"STATIC", IDC_STATIC, nullptr, kChild | SS_BITMAP, 0, 222, 0, 70, 27, IDB_LOGO},
        {"BUTTON", IDC_CHECK_PARTITION, "Yes", kChild | BS_AUTOCHECKBOX | WS_TABSTOP, 0, 161, 82,
         28, 10, 0},
    }};

// Each language check box starts its own group with WS_GROUP, so each one is a separate control in
// the tab order.
const DialogTemplate kLanguageDialog = {
    IDD_LANGUAGE_DIALOG,
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS,
    WS_EX_APPWINDOW, 0, 0, 232, 78, 0, "language", "MS Shell Dlg", 8, 400, false, 1,
    {
        {"BUTTON", IDOK, "OK", kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 175, 23, 50, 14, 0},
        {"BUTTON", IDCANCEL, "Cancel", kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 175, 47, 50, 14, 0},
        {"BUTTON", IDC_CHECK_ENGLISH, "English Version",
         kChild | BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP, 0, 72, 18, 93, 9, 0},
        {"BUTTON", IDC_CHECK_CHINESE, "Chinese Version",
         kChild | BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP, 0, 72, 44, 99, 10, 0},
        {"STATIC", IDC_STATIC, nullptr, kChild | SS_ICON, 0, 24, 26, 20, 20, IDR_MAINFRAME},
    }};

// Groups the dialogs, menus, string table, icons, bitmaps and version record. The two Help menus
// list their items in different orders, and the start tests expect exactly these orders.
const kv::res::ResourceTable kResources = {
    {kAboutBox, kMainDialog, kLanguageDialog},
    {
        {IDR_MENU_ENGLISH,
         {{"Help",
           {{ID_HELP_LANGUAGE, "Language"},
            {ID_HELP_VERSION, "Version"},
            {ID_HELP_UPDATE, "Update"}}}}},
        {IDR_MENU_CHINESE,
         {{"帮助",
           {{ID_HELP_VERSION_CN, "版本"},
            {ID_HELP_LANGUAGE_CN, "语言"},
            {ID_HELP_UPDATE_CN, "升级"}}}}},
    },
    {
        {IDS_ABOUTBOX, "About OrvaldeMaker(&A)..."},
        {IDS_LANGUAGE, "Language Version"},
    },
    {{IDR_MAINFRAME, kv::pictures::kMainIcon}},
    {{IDB_LOGO, kv::pictures::kLogo}},
    {{1, 0, 0, 2}, {1, 0, 0, 2}, "Kavrino", "Kavrino.EXE", "Kavrino", "Kavrino", ""},
};

// The constructor runs during static initialization, before main. kResources is defined earlier in
// this same unit, so it is already initialized when it is registered.
const struct Registration {
    Registration() { kv::res::RegisterResources(&kResources); }
} registration;

}  // namespace
