// Which bytes of each whole device something uses: a mounted file system,
// an active swap or a holder stacked on it (device-mapper, md, a zram
// device's writeback), directly or through another name for those bytes (a
// loop device over one of its partitions, or over the whole device at an
// offset). Private to the host machine.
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
using UsedRanges = std::map<std::string, std::vector<Range>>;  // by whole device name

UsedRanges usedRanges(const HostView& view);

bool overlapsAny(const std::vector<Range>& ranges, uint64_t offset, uint64_t length);

}  // namespace kv::machine::host
