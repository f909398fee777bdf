// One description of the host's disks and volumes, taken at one moment:
// what the machine answers from until something changes. Private to the
// host machine.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/machine/host_numbers.h"
#include "platform/machine/host_system.h"
#include "platform/machine/machine.h"

namespace kv::machine::host {

struct NumberedDisk {
    int number = 0;
    BlockDevice device;
};

struct Snapshot : Reading {
    std::vector<NumberedDisk> numbered;  // the disks behind `disks`, same order
    std::vector<Mount> mounts;
    std::set<std::string> busy;          // devices and partitions mounted, swapped on or stacked under
    std::string failSafe;                // why only removable disks are offered, or empty

    const NumberedDisk* find(int number) const;
};

Snapshot takeSnapshot(const HostView& view, NumberBook& book);

}  // namespace kv::machine::host
