// Which of the host's disks the system runs from. A disk is a system disk
// when, directly or through any stack of holders (device-mapper, md, loop
// devices over files, multi-device btrfs), it backs "/", a mount the system
// runs from, or an active swap; a fixed disk also when it backs any mount
// outside the desktop's media folders. Private to the host machine.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/machine/host_mounts.h"
#include "platform/machine/host_sysfs.h"

namespace kv::machine::host {

// Everything the rule looks at, read at one moment.
struct HostView {
    std::vector<BlockDevice> devices;
    std::vector<Mount> mounts;
    std::vector<Swap> swaps;
    std::vector<std::vector<std::string>> btrfs;
    std::vector<Mount> fstab;  // what an automount point (autofs) will mount
    std::string devRoot = "/dev";
};

// The view of the host whose sysfs, mount table and swap list are these files.
HostView readView(const std::string& sysRoot, const std::string& devRoot, const std::string& mountinfo,
                  const std::string& swaps, const std::string& fstab);

struct Verdict {
    std::string rootDisk;               // the disk behind "/"; empty: not determined
    std::set<std::string> systemDisks;  // every device found behind a system use
    std::string failSafe;               // why only removable disks are offered; empty: the rule holds

    // The disks to number: the root disk first, then every other disk that is
    // neither a system disk nor, in fail-safe, a fixed one.
    std::vector<const BlockDevice*> offered(const HostView& view) const;
};

Verdict judge(const HostView& view);

}  // namespace kv::machine::host
