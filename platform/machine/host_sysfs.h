// What the host's sysfs and mount table say about block devices. Private to
// the host machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::machine::host {

struct BlockPartition {
    std::string name;       // "sdb1"
    int number = 0;         // its partition number
    uint64_t start = 0;     // in 512-byte sectors
    uint64_t sectors = 0;
    std::string devnum;     // "8:17"
};

struct BlockDisk {
    std::string name;       // "sdb"
    std::string node;       // "/dev/sdb"
    std::string devnum;     // "8:16"
    bool removable = false;
    bool optical = false;
    uint64_t sizeBytes = 0;
    uint32_t sectorSize = 512;
    std::vector<BlockPartition> partitions;
};

// The disks a disk tool offers (sd, vd, hd, xvd, nvme namespaces, mmcblk,
// loop devices with a backing file) and optical drives, in a stable order:
// by name, numbers compared as numbers.
std::vector<BlockDisk> scanBlockDevices(const std::string& sysBlock = "/sys/block");

struct Mount {
    std::string devnum;     // "major:minor" of the mounted device
    std::string point;      // mount point
};
std::vector<Mount> readMounts(const std::string& mountinfo = "/proc/self/mountinfo");

// The device number of what is mounted at "/", or empty.
std::string rootDevnum(const std::vector<Mount>& mounts);

}  // namespace kv::machine::host
