// What formatting one volume as FAT32 means: whether the volume may be
// formatted at all, which allocation units fit it, and the mkfs.fat
// argument vector that formats it in place. No Qt, no I/O: the dialog and
// the format job build on these decisions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/machine.h"

namespace kv::shell {

// FAT32's cluster-count limits: fewer clusters make a FAT16 volume in the
// eyes of every reader, more do not fit the 28-bit cluster numbers.
inline constexpr uint64_t kMinFat32Clusters = 65525;
inline constexpr uint64_t kMaxFat32Clusters = 0x0FFFFFF5;

// Why a drive cannot be formatted (kNone: it can).
enum class Refusal {
    kNone,
    kSystemDrive,   // C: or a volume on disk 0
    kReadOnly,
    kCdRom,
    kNoMedium,
    kNoDevice,      // a folder drive: nothing to format
    kNotOpenable,
    kTooSmall,      // no allocation unit gives FAT32 enough clusters
    kTooLarge,      // not even 32 KB units keep the count in range
};

// One disk-backed volume as the format sees it.
struct FormatTarget {
    char letter = 0;
    int disk = -1;
    std::string device;          // host path that holds the volume's bytes
    uint64_t deviceOffset = 0;   // bytes into `device`
    uint64_t length = 0;         // the partition's bytes
    uint64_t partitionStart = 0; // sector on its disk: the hidden sectors
    uint32_t bytesPerSector = 512;
    // What `device` must prove to be, as the machine described the volume.
    kv::machine::Medium medium;

    // mkfs.fat takes the size in 1 KiB blocks; a trailing odd sector is left out.
    uint64_t sizeKiB() const { return length / 1024; }
    uint64_t fileSystemSectors() const { return sizeKiB() * 1024 / bytesPerSector; }
};

// The target for `volume` on `disk` (bytesPerSector 0 counts as 512), or the
// reason it cannot be formatted.
Refusal planTarget(const kv::machine::Volume& volume, uint32_t bytesPerSector, FormatTarget* out);

// The allocation units the dialog offers, in bytes, smallest first.
const std::vector<uint32_t>& allocationUnits();

// Clusters a FAT32 volume of `sectors` gets with `unitBytes` per cluster
// (2 FATs, 32 reserved sectors): never more than mkfs.fat makes, a few less
// where its alignment and track rounding might cost them.
uint64_t fat32Clusters(uint64_t sectors, uint32_t bytesPerSector, uint32_t unitBytes);
bool unitFits(const FormatTarget& target, uint32_t unitBytes);

// The unit "Default allocation size" stands for: the desktop's size table,
// made smaller until the cluster count is enough; nullopt when no unit fits.
std::optional<uint32_t> defaultUnit(const FormatTarget& target);

// A volume label by FAT rules: at most 11 characters, printable ASCII,
// none of  " * + , . / : ; < = > ? [ \ ] |  and upper case. nullopt: invalid.
std::optional<std::string> fatLabel(const std::string& text);
bool isLabelChar(char c);

// The mkfs.fat argument vector (without the program name) that formats
// `target` in place with `unitBytes` per cluster and `label` (may be empty).
std::vector<std::string> mkfsArguments(const FormatTarget& target, uint32_t unitBytes,
                                       const std::string& label, bool wholeDiskDevice);

// Short human text for a size in bytes: "47.0 MB", "7.45 GB".
std::string capacityText(uint64_t bytes);

}  // namespace kv::shell
