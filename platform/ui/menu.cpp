/*
 * Implements menus as heap HMENU__ handles registered in a process-wide live set. IsMenu accepts
 * only registered handles, so destroyed or foreign handles are refused by every call. A handle
 * owns its popup handles and the CMenu wrapper created by FromHandle, and destroying it releases
 * both. A CMenu that created or attached a handle destroys it in its destructor. Wrappers never
 * destroy their handle, because the handle's destructor is what deletes them.
 */
#include "platform/ui/menu_object.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/ui/resource_records.h"

IMPLEMENT_DYNAMIC(CMenu, CObject)

namespace {

std::unordered_set<HMENU>& LiveMenus()
{
    static std::unordered_set<HMENU> live;
    return live;
}

HMENU__::Item* ItemAt(HMENU menu, UINT item, UINT flags)
{
    if (!IsMenu(menu)) return nullptr;
    // By position the index is checked against the item count. By command, the first plain item
    // with that id wins, and separators and popups never match.
    if (flags & MF_BYPOSITION) {
        return item < menu->items.size() ? &menu->items[item] : nullptr;
    }
    for (auto& entry : menu->items) {
        if (!(entry.flags & (MF_SEPARATOR | MF_POPUP)) && entry.id == item) return &entry;
    }
    return nullptr;
}

}  // namespace

HMENU__::~HMENU__()
{
    // Child popups are destroyed recursively. The wrapper's handle is cleared first, so its
    // destructor finds nothing to destroy and does not re-enter this one.
    for (Item& item : items) DestroyMenu(item.popup);
    if (wrapper) {
        wrapper->m_hMenu = nullptr;
        delete wrapper;
    }
}

namespace kv::ui {

HMENU NewMenu()
{
    HMENU menu = new HMENU__;
    LiveMenus().insert(menu);
    return menu;
}

HMENU CloneMenu(HMENU source)
{
    if (!IsMenu(source)) return nullptr;
    HMENU copy = NewMenu();
    for (const auto& item : source->items) {
        HMENU__::Item entry = item;
        // Popups are cloned recursively, so the copy shares no handle with the source.
        entry.popup = item.popup ? CloneMenu(item.popup) : nullptr;
        copy->items.push_back(entry);
    }
    return copy;
}

}  // namespace kv::ui

BOOL IsMenu(HMENU menu)
{
    return menu != nullptr && LiveMenus().count(menu) != 0;
}

BOOL DestroyMenu(HMENU menu)
{
    if (!IsMenu(menu)) return FALSE;
    // The handle is unregistered before deletion, so IsMenu rejects it from here on.
    LiveMenus().erase(menu);
    delete menu;
    return TRUE;
}

CMenu::~CMenu()
{
    DestroyMenu();
}

CMenu* CMenu::FromHandle(HMENU menu)
{
    if (!IsMenu(menu)) return nullptr;
    if (menu->wrapper == nullptr) {
        menu->wrapper = new CMenu;
        menu->wrapper->m_hMenu = menu;
    }
    return menu->wrapper;
}

BOOL CMenu::CreateMenu()
{
    return Attach(kv::ui::NewMenu());
}

BOOL CMenu::CreatePopupMenu()
{
    return Attach(kv::ui::NewMenu());
}

BOOL CMenu::LoadMenu(UINT id)
{
    const kv::res::MenuTemplate* tpl = kv::res::FindMenu(static_cast<int>(id));
    // A CMenu already holding a handle refuses to load, as does an unknown template id.
    if (tpl == nullptr || m_hMenu != nullptr) return FALSE;
    HMENU bar = kv::ui::NewMenu();
    for (const auto& popup : tpl->popups) {
        HMENU drop = kv::ui::NewMenu();
        for (const auto& item : popup.items) {
            // Items without text become separators, with their text stored as empty.
            UINT flags = item.text ? MF_STRING : MF_SEPARATOR;
            drop->items.push_back({flags, item.id, item.text ? item.text : "", nullptr});
        }
        bar->items.push_back({MF_POPUP, 0, popup.title ? popup.title : "", drop});
    }
    return Attach(bar);
}

BOOL CMenu::LoadMenu(LPCTSTR resource)
{
    auto value = reinterpret_cast<UINT_PTR>(resource);
    // Values up to 0xFFFF are numeric resource ids carried in a pointer. Any named resource fails.
    return value <= 0xFFFF ? LoadMenu(static_cast<UINT>(value)) : FALSE;
}

BOOL CMenu::Attach(HMENU menu)
{
    if (m_hMenu != nullptr || !IsMenu(menu)) return FALSE;
    m_hMenu = menu;
    return TRUE;
}

HMENU CMenu::Detach()
{
    HMENU menu = m_hMenu;
    m_hMenu = nullptr;
    return menu;
}

BOOL CMenu::DestroyMenu()
{
    // A wrapper from FromHandle does not own its handle, so it refuses to destroy it.
    if (m_hMenu == nullptr || m_hMenu->wrapper == this) return FALSE;
    return ::DestroyMenu(Detach());
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR idNewItem, LPCTSTR newItem)
{
    if (!IsMenu(m_hMenu)) return FALSE;
    HMENU__::Item item{flags, idNewItem, newItem && !(flags & MF_SEPARATOR) ? newItem : "", nullptr};
    // For MF_POPUP the id argument is the popup's handle. It must be live, its id is stored as 0,
    // and the popup is then destroyed along with this menu.
    if (flags & MF_POPUP) {
        auto popup = reinterpret_cast<HMENU>(idNewItem);
        if (!IsMenu(popup)) return FALSE;
        item.popup = popup;
        item.id = 0;
    }
    m_hMenu->items.push_back(item);
    return TRUE;
}

BOOL CMenu::DeleteMenu(UINT position, UINT flags)
{
    HMENU__::Item* item = ItemAt(m_hMenu, position, flags);
    if (item == nullptr) return FALSE;
    ::DestroyMenu(item->popup);
    // The item's index is recovered from its address in the vector.
    m_hMenu->items.erase(m_hMenu->items.begin() + (item - m_hMenu->items.data()));
    return TRUE;
}

int CMenu::GetMenuItemCount() const
{
    return IsMenu(m_hMenu) ? static_cast<int>(m_hMenu->items.size()) : -1;
}

UINT CMenu::GetMenuItemID(int position) const
{
    if (position < 0) return UINT(-1);
    HMENU__::Item* item = ItemAt(m_hMenu, static_cast<UINT>(position), MF_BYPOSITION);
    // Popups give UINT(-1) and separators give 0. Only plain items return their command id.
    if (item == nullptr || item->popup) return UINT(-1);
    return (item->flags & MF_SEPARATOR) ? 0 : static_cast<UINT>(item->id);
}

int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const
{
    HMENU__::Item* entry = ItemAt(m_hMenu, item, flags);
    text = entry ? entry->text.c_str() : "";
    return text.GetLength();
}

int CMenu::GetMenuString(UINT item, LPTSTR text, int maxCount, UINT flags) const
{
    CString value;
    int length = GetMenuString(item, value, flags);
    if (text == nullptr || maxCount <= 0) return length;
    std::strncpy(text, value, static_cast<size_t>(maxCount - 1));
    text[maxCount - 1] = '\0';
    // The count matches the copied text. Example: with maxCount 4, "Open" is copied as "Ope" and 3
    // is returned.
    return std::min(length, maxCount - 1);
}

CMenu* CMenu::GetSubMenu(int position) const
{
    if (position < 0) return nullptr;
    HMENU__::Item* item = ItemAt(m_hMenu, static_cast<UINT>(position), MF_BYPOSITION);
    // The wrapper is shared and owned by the popup handle, so callers must not delete it.
    return item && item->popup ? FromHandle(item->popup) : nullptr;
}
