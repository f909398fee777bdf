// Which bytes of each whole device something uses: a mounted file system,
// an active swap or a holder stacked on it (device-mapper, md, a zram
// device's writeback), directly or through another name for those bytes (a
// loop device over one of its partitions, or over the whole device at an
// offset). The bytes of a file behind loop devices count as a device of
// their own, which every loop device over that file reaches. Private to the
// host machine.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/machine/host_resolver.h"

namespace kv::machine::host {

struct Range {
    uint64_t offset = 0;
    uint64_t length = 0;  // UINT64_MAX: to the end
};
// By whole device name, or by a loop device's backing file (its identity).
using UsedRanges = std::map<std::string, std::vector<Range>>;

UsedRanges usedRanges(const HostView& view);

// The bytes that writing `length` bytes at `offset` of the device `name`
// reaches: its own, and those of every device or file it is another name for.
UsedRanges rangesReached(const HostView& view, const std::string& name, uint64_t offset, uint64_t length);

bool overlapsAny(const UsedRanges& used, const UsedRanges& reached);

}  // namespace kv::machine::host
