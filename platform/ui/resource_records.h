// The records a program's resources are written in: dialog templates in
// dialog units, menus, string-table entries, pictures and the version record.
// The program registers its table once; the class library finds entries by ID.
#pragma once

#include <vector>

#include "platform/win/types.h"

namespace kv::res {

struct ControlTemplate {
    const char* windowClass;  // "STATIC", "BUTTON", "EDIT" or "COMBOBOX"
    int id;
    const char* text;         // nullptr: no text
    DWORD style;              // WS_*, SS_*, BS_*, ES_*, CBS_*
    DWORD exStyle;
    short x, y, cx, cy;       // dialog units
    int imageId;              // SS_BITMAP / SS_ICON: the picture's resource ID; else 0
};

struct DialogTemplate {
    int id;
    DWORD style;              // WS_*, DS_*
    DWORD exStyle;
    short x, y, cx, cy;       // dialog units
    int menuId;               // 0: no menu
    const char* caption;
    const char* fontFace;
    int pointSize;
    int weight;
    bool italic;
    int charset;
    std::vector<ControlTemplate> controls;  // template order = tab order
};

struct MenuItem {
    UINT id;
    const char* text;
};

struct MenuPopup {
    const char* title;
    std::vector<MenuItem> items;
};

struct MenuTemplate {
    int id;
    std::vector<MenuPopup> popups;  // a menu bar of drop-down menus
};

struct StringEntry {
    int id;
    const char* text;
};

// Pictures are drawn as XPM text (one row of characters per pixel row).
struct Picture {
    int id;
    const char* const* xpm;
};

struct VersionRecord {
    WORD fileVersion[4];
    WORD productVersion[4];
    const char* internalName;
    const char* originalFilename;
    const char* productName;
    const char* fileDescription;
    const char* legalCopyright;
};

struct ResourceTable {
    std::vector<DialogTemplate> dialogs;
    std::vector<MenuTemplate> menus;
    std::vector<StringEntry> strings;
    std::vector<Picture> icons;
    std::vector<Picture> bitmaps;
    VersionRecord version;
};

// Called once by the program's resource module during static initialisation.
void RegisterResources(const ResourceTable* table);
const ResourceTable* RegisteredResources();

const DialogTemplate* FindDialog(int id);
const MenuTemplate* FindMenu(int id);
const char* FindString(int id);
const Picture* FindIcon(int id);
const Picture* FindBitmap(int id);

}  // namespace kv::res
