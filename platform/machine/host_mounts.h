// What the host's mount table, fstab, swap list and kernel command line
// say. Private to the host machine; each reader takes the file it reads, so
// tests give it fixtures. A line that does not parse is kept, marked
// garbled, so that the rule can count it as "cannot be told".
#pragma once

#include <string>
#include <vector>

namespace kv::machine::host {

struct Mount {
    std::string id;         // mount id and its parent's, as mountinfo numbers them
    std::string parent;
    std::string devnum;     // "major:minor" of the mounted device; major 0: anonymous
    std::string point;      // mount point; empty when it cannot be read
    std::string fsType;     // "ext4", "btrfs", "tmpfs", ...
    std::string source;     // "/dev/sda2", "rpool/ROOT", "overlay", ...
    std::string options;    // the file system's own options, as the kernel escapes them
    bool garbled = false;   // some field did not parse: only `devnum` and `point` may be used
};
std::vector<Mount> readMounts(const std::string& mountinfo = "/proc/self/mountinfo");

// Every mount at "/", the one in effect (the top of the stack) first.
std::vector<const Mount*> rootMounts(const std::vector<Mount>& mounts);
// The one in effect at "/", or null.
const Mount* rootMount(const std::vector<Mount>& mounts);

// The mounts at the longest mount point that contains `path`, the last
// mounted first; none when no mount point contains it.
std::vector<const Mount*> mountsHolding(const std::vector<Mount>& mounts, const std::string& path);

bool under(const std::string& path, const std::string& folder);

// The file systems that /etc/fstab names, as mounts without a device
// number; UUID=, LABEL= and the like become their /dev/disk/by-* links.
std::vector<Mount> readFstab(const std::string& fstab = "/etc/fstab");

struct Swap {
    std::string path;       // a device node or a swap file
    bool isFile = false;
    bool garbled = false;   // the line did not parse: which swap it is cannot be told
};
std::vector<Swap> readSwaps(const std::string& swaps = "/proc/swaps");

// The whole text of a small kernel file, to tell whether it changed.
std::string readText(const std::string& path);

}  // namespace kv::machine::host
