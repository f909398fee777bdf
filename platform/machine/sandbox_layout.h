// A sandbox machine's disks and volumes as machine.ini and its image files
// describe them at one moment (see the README). Private to platform/machine.
#pragma once

#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/sandbox_watch.h"

namespace kv::machine {

struct SandboxLayout {
    std::vector<Disk> disks;
    std::vector<Volume> volumes;  // in letter order
    std::string driveRoot;        // the folder that "\..." means
};

// Reads the machine in `folder`, telling `watch` of every file before it is read.
SandboxLayout readSandboxLayout(const std::string& folder, SandboxWatch& watch);

}  // namespace kv::machine
