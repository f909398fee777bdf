/*
 * Decides whether a volume may be formatted as FAT32 and how. planTarget screens the volume
 * through refusalOf, copies its placement into a FormatTarget, and keeps the target only when
 * defaultUnit finds an allocation unit whose cluster count lies in FAT32's range. That count comes
 * from fat32Clusters, which subtracts the reserved sectors, track slack, both FATs and alignment
 * from the sectors. The label checks, mkfsArguments and capacityText turn the decisions into input
 * and text, and no function here keeps state.
 */
#include "platform/shell/format_plan.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace kv::shell {

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kGiB = 1024 * kMiB;
constexpr uint64_t kReservedSectors = 32;
constexpr uint64_t kFatCount = 2;
constexpr uint64_t kFatEntryBytes = 4;
// mkfs.fat may cut the volume to whole tracks of the geometry it assumes.
constexpr uint64_t kTrackSlack = 63;

Refusal refusalOf(const kv::machine::Volume& v) {
    // The checks run in this order, so a volume that fails several reports only the first: a
    // CD-ROM on disk 0 is kSystemDrive, not kCdRom.
    if (v.letter == 'C' || v.deviceNumber == 0) return Refusal::kSystemDrive;
    if (v.driveType == kv::machine::kCdRom) return Refusal::kCdRom;
    if (!v.onDisk || v.device.empty()) return Refusal::kNoDevice;
    if (!v.hasMedium) return Refusal::kNoMedium;
    if (v.readOnly) return Refusal::kReadOnly;
    if (!v.opens) return Refusal::kNotOpenable;
    return Refusal::kNone;
}

// The cluster size the desktop picks for a FAT32 volume of this size.
uint32_t tableUnit(uint64_t bytes) {
    // For example, 1 GiB lies past 256 MiB and within 8 GiB, so it gets 4096; anything above 32
    // GiB gets 32768.
    if (bytes <= 64 * kMiB) return 512;
    if (bytes <= 128 * kMiB) return 1024;
    if (bytes <= 256 * kMiB) return 2048;
    if (bytes <= 8 * kGiB) return 4096;
    if (bytes <= 16 * kGiB) return 8192;
    if (bytes <= 32 * kGiB) return 16384;
    return 32768;
}

}  // namespace

Refusal planTarget(const kv::machine::Volume& volume, uint32_t bytesPerSector, FormatTarget* out) {
    Refusal why = refusalOf(volume);
    if (why != Refusal::kNone) return why;
    FormatTarget t;
    t.letter = volume.letter;
    t.disk = volume.deviceNumber;
    t.device = volume.device;
    t.deviceOffset = volume.deviceOffset;
    t.length = volume.length;
    t.medium = kv::machine::mediumOf(volume);
    t.bytesPerSector = bytesPerSector ? bytesPerSector : 512;
    // The partition's sector on its disk, for mkfs.fat's hidden sectors: an offset of 1 MiB at 512
    // bytes per sector gives 2048.
    t.partitionStart = volume.offset / t.bytesPerSector;
    // mkfs.fat places the file system by whole sectors only.
    if (t.deviceOffset % t.bytesPerSector != 0) return Refusal::kNotOpenable;
    if (!defaultUnit(t)) {
        // No unit fits: the volume is too large only when even 32 KB clusters leave too many;
        // otherwise it is too small.
        return fat32Clusters(t.fileSystemSectors(), t.bytesPerSector, 32768) > kMaxFat32Clusters
                   ? Refusal::kTooLarge
                   : Refusal::kTooSmall;
    }
    *out = t;
    return Refusal::kNone;
}

const std::vector<uint32_t>& allocationUnits() {
    static const std::vector<uint32_t> units{512, 1024, 2048, 4096, 8192, 16384, 32768};
    return units;
}

uint64_t fat32Clusters(uint64_t sectors, uint32_t bytesPerSector, uint32_t unitBytes) {
    if (bytesPerSector == 0 || unitBytes < bytesPerSector) return 0;
    const uint64_t perCluster = unitBytes / bytesPerSector;
    // Worked example: 2,000,000 sectors of 512 bytes with 4096-byte units gives room 1,999,905 and
    // 1954 sectors per FAT, then 249,499 clusters, or 249,496 after alignment.
    if (sectors <= kReservedSectors + kTrackSlack) return 0;
    const uint64_t room = sectors - kTrackSlack - kReservedSectors;
    // Each FAT is sized for every cluster the room could hold: an upper
    // bound, so the count below never overstates what mkfs.fat makes.
    const uint64_t fatSectors =
        ((room / perCluster + 2) * kFatEntryBytes + bytesPerSector - 1) / bytesPerSector;
    if (room <= kFatCount * fatSectors) return 0;
    uint64_t clusters = (room - kFatCount * fatSectors) / perCluster;
    // mkfs.fat aligns the reserved area and both FATs to whole clusters.
    const uint64_t alignment = perCluster > 1 ? 3 : 0;
    clusters = clusters > alignment ? clusters - alignment : 0;
    return clusters;
}

bool unitFits(const FormatTarget& target, uint32_t unitBytes) {
    const uint64_t n = fat32Clusters(target.fileSystemSectors(), target.bytesPerSector, unitBytes);
    return n >= kMinFat32Clusters && n <= kMaxFat32Clusters;
}

std::optional<uint32_t> defaultUnit(const FormatTarget& target) {
    uint32_t unit = tableUnit(target.length);
    // A cluster cannot be smaller than a sector, so the unit starts no lower than bytesPerSector.
    if (unit < target.bytesPerSector) unit = target.bytesPerSector;
    // Too many clusters: grow; too few: shrink. One direction applies.
    while (unit < 32768 && fat32Clusters(target.fileSystemSectors(), target.bytesPerSector, unit) >
                               kMaxFat32Clusters)
        unit *= 2;
    while (unit > target.bytesPerSector && !unitFits(target, unit)) unit /= 2;
    // For a 32 MiB volume with 512-byte sectors, 65,536 sectors give 64,417 one-sector clusters,
    // which is under kMinFat32Clusters. No smaller unit exists, so the result is nullopt and
    // planTarget reports kTooSmall.
    if (!unitFits(target, unit)) return std::nullopt;
    return unit;
}

bool isLabelChar(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7E) return false;
    // NUL is already rejected above, so strchr cannot match the set's terminator.
    return std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

std::optional<std::string> fatLabel(const std::string& text) {
    // An empty text yields an empty label, which mkfsArguments leaves out.
    if (text.size() > 11) return std::nullopt;
    std::string label;
    for (char c : text) {
        if (!isLabelChar(c)) return std::nullopt;
        label += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return label;
}

std::vector<std::string> mkfsArguments(const FormatTarget& target, uint32_t unitBytes,
                                       const std::string& label, bool wholeDiskDevice) {
    std::vector<std::string> args{"-F", "32"};
    if (target.bytesPerSector != 512) {
        args.push_back("-S");
        args.push_back(std::to_string(target.bytesPerSector));
    }
    args.push_back("-s");
    // -s takes sectors per cluster: 4096 / 512 = 8.
    args.push_back(std::to_string(unitBytes / target.bytesPerSector));
    if (!label.empty()) {
        args.push_back("-n");
        args.push_back(label);
    }
    args.push_back("-h");
    args.push_back(std::to_string(target.partitionStart));
    // A whole disk holds the partition: mkfs.fat refuses to write into one
    // unless its checks are switched off; the volume was released before.
    if (wholeDiskDevice) args.push_back("-I");
    // --offset is given in sectors and the final size in 1 KiB blocks; planTarget has already made
    // sure deviceOffset is whole sectors.
    args.push_back("--offset=" + std::to_string(target.deviceOffset / target.bytesPerSector));
    args.push_back("--");
    args.push_back(target.device);
    args.push_back(std::to_string(target.sizeKiB()));
    return args;
}

std::string capacityText(uint64_t bytes) {
    char text[32];
    // 50,000,000 bytes is under 1 GiB and prints as "47.7 MB".
    if (bytes >= kGiB)
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / kGiB);
    else
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / kMiB);
    return text;
}

}  // namespace kv::shell
