// Test seam: a process-global plan of storage faults and a log of the
// requests that reached storage. Tests set a plan, run, check the log and
// clear it; nothing else in the program touches this, and a program whose
// tests never touched it keeps no log.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace kv::storage::fault {

// Runs `action` once, when a handle next opens its device or image file
// (at its first transfer or change of the disk), before the file is opened
// (a test replaces the file there).
void beforeNextOpen(std::function<void()> action);

// Runs `action` once, at the start of the nth CreateFileA from now (1: the
// next), before anything is looked up (a test swaps the medium between two
// handles of one command there).
void beforeCreateFile(int nth, std::function<void()> action);

// Every open of this disk number / volume letter fails with `error`.
void failOpenDisk(int disk, DWORD error);
void failOpenVolume(char letter, DWORD error);

// The nth ReadFile / WriteFile call since the last clear() (1-based) fails
// with `error` and moves nothing...
void failRead(int nth, DWORD error);
void failWrite(int nth, DWORD error);
// ...or moves only its first `bytes` bytes (really moved) and reports success.
void shortRead(int nth, DWORD bytes);
void shortWrite(int nth, DWORD bytes);

// The nth call with this control code since the last clear() fails with
// `error`; nth 0: every call with it.
void failControl(DWORD code, DWORD error, int nth = 0);

// Drops the plan and empties the log.
void clear();

enum class Kind { Open, Seek, Read, Write, Control, Close };

struct Event {
    Kind kind;
    std::string path;   // Open: the path asked for
    DWORD value = 0;    // Control: the code; Read/Write: bytes asked for; Seek: low distance
    bool ok = false;    // the call succeeded (Close: always true)
};

// Requests since the last clear(), in the order they were made.
std::vector<Event> log();
int count(Kind kind);
// Control codes sent since the last clear(), in order.
std::vector<DWORD> controls();

}  // namespace kv::storage::fault
