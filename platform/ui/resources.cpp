// Lookup of the program's registered resources by ID.
#include "platform/ui/resource_records.h"

namespace kv::res {
namespace {

// Null until RegisterResources runs; every Find function then returns nullptr.
const ResourceTable* g_table = nullptr;

// A linear scan; with duplicate IDs the first entry wins and later ones are never found.
template <class T>
const T* FindById(const std::vector<T>& list, int id)
{
    for (const T& entry : list) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

}  // namespace

void RegisterResources(const ResourceTable* table)
{
    // Only the pointer is kept, so the table must outlive all lookups; a second call replaces the
    // first table.
    g_table = table;
}

const ResourceTable* RegisteredResources()
{
    return g_table;
}

const DialogTemplate* FindDialog(int id)
{
    return g_table ? FindById(g_table->dialogs, id) : nullptr;
}

const MenuTemplate* FindMenu(int id)
{
    return g_table ? FindById(g_table->menus, id) : nullptr;
}

const char* FindString(int id)
{
    const StringEntry* entry = g_table ? FindById(g_table->strings, id) : nullptr;
    // A missing string gives nullptr, not an empty string.
    return entry ? entry->text : nullptr;
}

const Picture* FindIcon(int id)
{
    return g_table ? FindById(g_table->icons, id) : nullptr;
}

const Picture* FindBitmap(int id)
{
    return g_table ? FindById(g_table->bitmaps, id) : nullptr;
}

}  // namespace kv::res
