// Window messages, styles, notification codes and command IDs of the
// class library and the window system, with the values the program expects.
#pragma once

#include "platform/win/types.h"

// Dialog results and standard commands.
#define IDOK 1
// IDOK through IDNO are the values ShowMessageBox returns for its buttons.
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
// As a command ID it is cast to a 16-bit WORD in the message map macros, where it becomes 0xFFFF.
#define IDC_STATIC (-1)
#define ID_HELP 0xE146

// Message box types.
#define MB_OK 0x00000000L
// Types occupy the low four bits (MB_TYPEMASK); MB_OK is 0, so it can only be told by the masked
// value being zero.
#define MB_OKCANCEL 0x00000001L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
// Icon codes are whole values in bits 4 to 7 (MB_ICONMASK), not separate flags: MB_ICONEXCLAMATION
// 0x30 has both bits of 0x10 and 0x20 set, so a bit test for MB_ICONHAND would wrongly match it.
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L

// Window messages.
#define WM_NULL 0x0000
#define WM_DESTROY 0x0002
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUERYDRAGICON 0x0037
#define WM_ICONERASEBKGND 0x0027
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
// Messages a program defines for itself, dispatched through ON_MESSAGE entries, start at this
// value.
#define WM_USER 0x0400
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1

// Notification codes (the high word of a WM_COMMAND's wParam).
#define BN_CLICKED 0
#define CBN_SELCHANGE 1
#define CBN_EDITCHANGE 5
#define CB_ERR (-1)
#define CB_ERRSPACE (-2)

// Check states.
#define BST_UNCHECKED 0
#define BST_CHECKED 1
#define BST_INDETERMINATE 2

// Menus and system commands.
#define MF_STRING 0x00000000L
#define MF_BYCOMMAND 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_POPUP 0x00000010L
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L
// DefWindowProc masks wParam with 0xFFF0 before comparing, so a command such as 0xF061 still
// counts as SC_CLOSE.
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120

// Icons and metrics.
#define ICON_SMALL 0
#define ICON_BIG 1
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXICON 11
#define SM_CYICON 12

// ShowWindow commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_RESTORE 9

// File dialog flags.
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_PATHMUSTEXIST 0x00000800

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
// These share bit values with WS_GROUP and WS_TABSTOP, so the same bit means a different thing on
// a top-level window than on a control.
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_EX_APPWINDOW 0x00040000L

// Dialog styles.
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_FIXEDSYS 0x0008L
#define DS_CENTER 0x0800L
// DS_SETFONT and DS_FIXEDSYS together: 0x48.
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

// Static control styles.
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
// Static types are values under SS_TYPEMASK, not flags: SS_BITMAP 0xE has the bits of SS_ICON 3
// and SS_RIGHT 2 set, so compare (style & SS_TYPEMASK) with the type.
#define SS_ICON 0x00000003L
#define SS_BITMAP 0x0000000EL
#define SS_TYPEMASK 0x0000001FL
#define SS_NOPREFIX 0x00000080L

// Button styles.
#define BS_PUSHBUTTON 0x00000000L
// Button types likewise are values under BS_TYPEMASK; BS_AUTOCHECKBOX 3 has the bit of BS_CHECKBOX
// 2 set.
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_GROUPBOX 0x00000007L
#define BS_TYPEMASK 0x0000000FL

// Edit and combo box styles.
#define ES_LEFT 0x0000L
#define ES_AUTOHSCROLL 0x0080L
#define ES_READONLY 0x0800L
#define CBS_SIMPLE 0x0001L
#define CBS_DROPDOWN 0x0002L
// CBS_DROPDOWNLIST 3 has both the CBS_SIMPLE and CBS_DROPDOWN bits set, so the kind must be read
// from the low two bits as a whole value.
#define CBS_DROPDOWNLIST 0x0003L
#define CBS_AUTOHSCROLL 0x0040L
#define CBS_SORT 0x0100L

// Fonts.
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700
#define DEFAULT_CHARSET 1

// Word packing of message parameters.
#define LOWORD(l) (static_cast<WORD>(static_cast<UINT_PTR>(l) & 0xFFFF))
#define HIWORD(l) (static_cast<WORD>((static_cast<UINT_PTR>(l) >> 16) & 0xFFFF))
#define MAKEWPARAM(lo, hi) \
    (static_cast<WPARAM>((static_cast<DWORD>(static_cast<WORD>(lo))) | \
                         (static_cast<DWORD>(static_cast<WORD>(hi)) << 16)))
#define MAKELPARAM(lo, hi) static_cast<LPARAM>(MAKEWPARAM(lo, hi))
// The ID is cut to 16 bits first: 0x10065 becomes 0x65.
#define MAKEINTRESOURCE(i) (reinterpret_cast<LPCTSTR>(static_cast<UINT_PTR>(static_cast<WORD>(i))))
