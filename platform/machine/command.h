// One command of the dialog, from the start of a message handler to its
// end (Make with its partition step, format and transfers): within it a disk
// number stays bound to the medium it first named, so that a card swapped
// in the same reader, or an image file put in another's place, is not
// written on the strength of what the command read from the one before.
// Outside a command nothing is bound.
#pragma once

#include "platform/machine/machine.h"

namespace kv::machine {

// Held while a handler runs; a scope inside another is part of the outer
// command.
class CommandScope {
public:
    CommandScope();
    ~CommandScope();
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;
};

// Within a command: binds `disk` to `medium` when the command has not named
// it yet, and is false when the command bound it to another medium.
// Outside a command: true.
bool bindMedium(int disk, const Medium& medium);
// The same for the medium the machine's reading gives `disk` now; true
// when the number names no disk.
bool bindDisk(int disk);

}  // namespace kv::machine
