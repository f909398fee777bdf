// CMenu: menu bars, drop-down menus and the window's system menu.
// A window keeps its own copy of the menu given to SetMenu, so the window's
// menu stays valid while the window lives, whatever becomes of the CMenu.
#pragma once

#include "platform/ui/cstring.h"
#include "platform/ui/msgmap.h"

class CMenu : public CObject {
public:
    DECLARE_DYNAMIC(CMenu)
    CMenu() = default;
    ~CMenu() override;
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    HMENU m_hMenu = nullptr;

    // A wrapper for a menu handle; owned by the menu, valid while it lives.
    static CMenu* FromHandle(HMENU menu);

    BOOL CreateMenu();
    BOOL CreatePopupMenu();
    BOOL LoadMenu(UINT id);
    BOOL LoadMenu(LPCTSTR resource);
    BOOL Attach(HMENU menu);
    HMENU Detach();
    HMENU GetSafeHmenu() const { return m_hMenu; }
    operator HMENU() const { return m_hMenu; }
    BOOL DestroyMenu();

    BOOL AppendMenu(UINT flags, UINT_PTR idNewItem = 0, LPCTSTR newItem = nullptr);
    BOOL DeleteMenu(UINT position, UINT flags);
    int GetMenuItemCount() const;
    UINT GetMenuItemID(int position) const;
    int GetMenuString(UINT item, CString& text, UINT flags) const;
    int GetMenuString(UINT item, LPTSTR text, int maxCount, UINT flags) const;
    CMenu* GetSubMenu(int position) const;
};

BOOL IsMenu(HMENU menu);
BOOL DestroyMenu(HMENU menu);
