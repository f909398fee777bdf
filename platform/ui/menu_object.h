// What a menu handle stands for: a list of items, each a command, a
// separator or a drop-down menu that the item owns.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/menu.h"

struct HMENU__ {
    struct Item {
        UINT flags = 0;
        UINT_PTR id = 0;
        std::string text;
        HMENU__* popup = nullptr;  // owned
    };
    std::vector<Item> items;
    CMenu* wrapper = nullptr;  // FromHandle's object, owned

    ~HMENU__();
};

namespace kv::ui {
HMENU NewMenu();
HMENU CloneMenu(HMENU menu);
}  // namespace kv::ui
