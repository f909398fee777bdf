// Storage's side of the fault seam: where each request asks the plan and
// reports to the log.
#pragma once

#include <string>

#include "platform/storage/fault.h"

namespace kv::storage::fault {

struct Injected {
    bool fails = false;
    bool shortens = false;
    DWORD error = 0;
    DWORD bytes = 0;
};

// Checked before the request is carried out; false: fail with `*error`.
bool openAllowed(int disk, char letter, DWORD* error);
// Where the actions a test planned run.
void atCreateFile();
void beforeDeviceOpen();
Injected onRead();
Injected onWrite();
bool controlAllowed(DWORD code, DWORD* error);

void record(Kind kind, const std::string& path, DWORD value, bool ok);

}  // namespace kv::storage::fault
