// What the host's sysfs says about block devices. Private to the host
// machine. Every reader takes the sysfs root, so tests drive them with
// folders of text files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::machine::host {

struct BlockPartition {
    std::string name;       // "sdb1"
    int number = 0;         // its partition number
    uint64_t start = 0;     // in 512-byte sectors
    uint64_t sectors = 0;
    bool placed = true;     // false: its start or size cannot be read
    std::string devnum;     // "8:17"
};

// Every whole block device that /sys/block lists: disks, and the devices
// stacked on them (device-mapper, md, loop).
struct BlockDevice {
    std::string name;       // "sdb", "dm-0", "loop3"
    std::string node;       // "/dev/sdb"
    std::string devRoot;    // the folder of its node and its partitions' nodes
    std::string devnum;     // "8:16"
    uint64_t diskseq = 0;   // 0: the kernel does not count media
    bool removable = false; // removable media, an SD card or USB-attached
    bool optical = false;
    bool readOnly = false;
    uint64_t sizeBytes = 0;
    uint32_t sectorSize = 512;
    std::string loopBacking;   // loop devices: the backing file, empty when none
    std::optional<uint64_t> loopOffset;  // where in the backing file; none: cannot be told
    // A loop device over a block device: that device's "major:minor", as the
    // loop driver tells it (the backing file's name may name nothing here: a
    // node of another mount namespace, or one deleted); empty when it is over
    // a file or the driver was not asked.
    std::string loopDevice;
    std::string backingDev;    // a zram device's writeback device, empty when none
    std::string mapperName;    // device-mapper: its name under /dev/mapper
    std::string serial;        // a stable identity where the device gives one
    std::vector<std::string> slaves;  // what it is stacked on (disks or partitions)
    std::vector<BlockPartition> partitions;

    // A disk a disk tool may offer: a real disk's name, or a writable loop
    // device with a backing file. Optical drives are none.
    bool isCandidate() const;
    // Identity that tells this medium apart from any other, also from a later
    // medium in the same reader.
    std::string identity() const;
};

// Sorted by name, numbers compared as numbers ("loop10" after "loop9").
std::vector<BlockDevice> scanBlockDevices(const std::string& sysRoot = "/sys", const std::string& devRoot = "/dev");

// The member device names of each multi-device btrfs file system.
std::vector<std::vector<std::string>> btrfsMembers(const std::string& sysRoot = "/sys");

}  // namespace kv::machine::host
