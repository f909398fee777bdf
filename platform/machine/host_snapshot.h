// One description of the host's disks and volumes, taken at one moment:
// what the machine answers from until something changes. Private to the
// host machine.
#pragma once

#include <string>
#include <vector>

#include "platform/machine/host_numbers.h"
#include "platform/machine/host_ranges.h"
#include "platform/machine/host_system.h"
#include "platform/machine/machine.h"

namespace kv::machine::host {

struct NumberedDisk {
    int number = 0;
    BlockDevice device;
};

struct Snapshot : Reading {
    std::vector<NumberedDisk> numbered;  // the disks behind `disks`, same order
    HostView view;                       // what the snapshot was taken from
    UsedRanges used;                     // what is mounted, swapped on or stacked on, by disk
    std::string failSafe;                // why only removable disks are offered, or empty

    const NumberedDisk* find(int number) const;
};

// Numbers and letters come from `session`, under whose lock `view` was read.
Snapshot takeSnapshot(const HostView& view, NumberBook::Session& session);

}  // namespace kv::machine::host
