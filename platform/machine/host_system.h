// Which of the host's disks the system runs from. A disk is a system disk
// when, directly or through any stack of holders, it backs a mount at "/"
// (every one stacked there, an overlay's layers included), a mount at or
// under a folder the system runs from (/boot, /usr, /var, ... and the
// folders where live systems keep their medium), or an active swap; a
// fixed disk also when it backs any mount outside the desktop's media
// folders; and any device that is one of those under another name (a loop
// device over its node, or over a file that a system loop device or a swap
// uses). Private to the host machine.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/machine/host_resolver.h"

namespace kv::machine::host {

// The view of the host whose sysfs, mount table, swap list, fstab and
// kernel command line are these files.
struct ViewFiles {
    std::string sysRoot;
    std::string devRoot;
    std::string mountinfo;
    std::string swaps;
    std::string fstab;
    std::string cmdline;
};
HostView readView(const ViewFiles& files);

struct Verdict {
    std::string rootDisk;                // the disk behind "/"; empty: not determined
    std::set<std::string> systemDisks;   // every device found behind a system use
    std::set<std::string> outsideMedia;  // every device behind a mount outside the media folders
    std::string failSafe;                // why only removable disks are offered; empty: the rule holds

    // The disks to number: the root disk first, then every other disk that is
    // neither a system disk nor, in fail-safe, a fixed one or one with
    // anything mounted outside the media folders.
    std::vector<const BlockDevice*> offered(const HostView& view) const;
};

Verdict judge(const HostView& view);

}  // namespace kv::machine::host
