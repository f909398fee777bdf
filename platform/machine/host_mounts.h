// What the host's mount table and swap list say. Private to the host
// machine; each reader takes the file it reads, so tests give it fixtures.
#pragma once

#include <string>
#include <vector>

namespace kv::machine::host {

struct Mount {
    std::string devnum;     // "major:minor" of the mounted device; major 0: anonymous
    std::string point;      // mount point
    std::string fsType;     // "ext4", "btrfs", "tmpfs", ...
    std::string source;     // "/dev/sda2", "rpool/ROOT", "overlay", ...
};
std::vector<Mount> readMounts(const std::string& mountinfo = "/proc/self/mountinfo");

// What is mounted at "/" (the last mount there is the one in effect), or null.
const Mount* rootMount(const std::vector<Mount>& mounts);

// The mount whose file system holds `path`: the longest mount point that
// contains it, or null.
const Mount* mountHolding(const std::vector<Mount>& mounts, const std::string& path);

// The file systems that /etc/fstab names, as mounts without a device
// number; UUID=, LABEL= and the like become their /dev/disk/by-* links.
std::vector<Mount> readFstab(const std::string& fstab = "/etc/fstab");

struct Swap {
    std::string path;       // a device node or a swap file
    bool isFile = false;
};
std::vector<Swap> readSwaps(const std::string& swaps = "/proc/swaps");

// The whole text of a small kernel file, to tell whether it changed.
std::string readText(const std::string& path);

}  // namespace kv::machine::host
