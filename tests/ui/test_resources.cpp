/*
 * A fixed resource table of three dialog templates, two menus, one string, one icon, one bitmap
 * and version data, handed to the resource loader by RegisterTestResources. Dialogs point at menus
 * and controls point at images by ID, so each entry a test loads must appear here under that ID.
 */
#include "test_resources.h"

#include "platform/ui/afx.h"
#include "platform/ui/resource_records.h"

namespace {

// XPM-style image text: a header line, one line per colour, then one line per pixel row. The
// icon's rows form a 4-by-4 alternating two-colour pattern.
const char* const kIcon[] = {
    "4 4 2 1", "a c #FF0000", "b c #0000FF", "abab", "baba", "abab", "baba",
};
const char* const kBitmap[] = {
    "6 3 1 1", "c c #00FF00", "cccccc", "cccccc", "cccccc",
};

using kv::res::ControlTemplate;
// Every control is a visible child of its dialog.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// IDD_TEST takes IDR_TEST_MENU as its menu, and its last two statics show IDB_TEST and IDI_TEST
// through their final field. IDD_BROKEN's only static names image 9999 instead. IDD_DEFAULT_OK
// marks its IDOK button as the default push button.
const kv::res::ResourceTable kTable = {
    {
        {IDD_TEST, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, WS_EX_APPWINDOW,
         0, 0, 200, 120, IDR_TEST_MENU, "Test dialog", "宋体", 9, 0, false, 1,
         {
             ControlTemplate{"STATIC", IDC_LABEL, "Choose disk：", kChild | SS_LEFT | WS_GROUP, 0, 10, 20, 40, 8, 0},
             ControlTemplate{"COMBOBOX", IDC_COMBO, nullptr, kChild | CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP,
                             0, 60, 18, 80, 60, 0},
             ControlTemplate{"BUTTON", IDC_GO, "Go", kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 10, 90, 40, 14, 0},
             ControlTemplate{"BUTTON", IDC_CHECK, "Yes", kChild | BS_AUTOCHECKBOX | WS_TABSTOP, 0, 60, 90, 30, 10, 0},
             ControlTemplate{"EDIT", IDC_EDIT, nullptr, kChild | WS_DISABLED | WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP,
                             0, 10, 60, 120, 14, 0},
             ControlTemplate{"BUTTON", IDC_THROW, "Throw", kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 100, 90, 40, 14, 0},
             ControlTemplate{"STATIC", IDC_STATIC, nullptr, kChild | SS_BITMAP, 0, 150, 0, 40, 20, IDB_TEST},
             ControlTemplate{"STATIC", IDC_STATIC, nullptr, kChild | SS_ICON, 0, 150, 30, 20, 20, IDI_TEST},
         }},
        {IDD_BROKEN, WS_POPUP | WS_CAPTION, 0, 0, 0, 100, 50, 0, "Broken", "MS Shell Dlg", 8, 0, false, 1,
         {ControlTemplate{"STATIC", IDC_STATIC, nullptr, kChild | SS_BITMAP, 0, 0, 0, 10, 10, 9999}}},
        {IDD_DEFAULT_OK, WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_APPWINDOW, 0, 0, 120, 60, 0, "language",
         "MS Shell Dlg", 8, 400, false, 1,
         {
             ControlTemplate{"BUTTON", IDC_CHECK, "English", kChild | BS_AUTOCHECKBOX | WS_TABSTOP, 0, 10, 10, 60, 10, 0},
             ControlTemplate{"BUTTON", IDOK, "OK", kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 10, 40, 40, 14, 0},
             ControlTemplate{"BUTTON", IDCANCEL, "Cancel", kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 60, 40, 40, 14, 0},
         }},
    },
    {
        {IDR_TEST_MENU, {{"Help", {{ID_MENU_FIRST, "First"}}}}},
        {IDR_OTHER_MENU, {{"帮助", {{ID_MENU_OTHER, "语言"}}}}},
    },
    {{IDS_PRESENT, "About Test(&A)..."}},
    {{IDI_TEST, kIcon}},
    {{IDB_TEST, kBitmap}},
    {{1, 0, 0, 2}, {1, 0, 0, 2}, "Test", "Test.EXE", "Test", "Test", "none"},
};

}  // namespace

// The table has static storage, so the pointer passed stays valid for the whole program.
void RegisterTestResources()
{
    kv::res::RegisterResources(&kTable);
}
