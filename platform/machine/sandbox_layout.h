// A sandbox machine's disks and volumes as machine.ini and its image files
// describe them at one moment (see the README). Private to platform/machine.
#pragma once

#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/sandbox_watch.h"

namespace kv::machine {

// Its volumes are in letter order.
struct SandboxLayout : Reading {
    std::string driveRoot;  // the folder that "\..." means
    std::string problem;    // why machine.ini could not be read; empty: it was, or there is none
};

// Reads the machine in `folder`, telling `watch` of every file before it is read.
SandboxLayout readSandboxLayout(const std::string& folder, SandboxWatch& watch);

}  // namespace kv::machine
