// A FAT boot sector's geometry, believed only where it fits its volume.
#include "platform/cmd/fat.h"
#include "platform/mbr/mbr.h"

namespace kv::cmd::fat {
namespace {

using mbr::le16;
using mbr::le32;

// Boot sector fields (offsets from the start of the volume).
constexpr size_t kBytesPerSector = 11;     // u16
constexpr size_t kSectorsPerCluster = 13;  // u8
constexpr size_t kReservedSectors = 14;    // u16
constexpr size_t kFatCount = 16;           // u8
constexpr size_t kRootEntries = 17;        // u16
constexpr size_t kTotalSectors16 = 19;     // u16
constexpr size_t kFatSize16 = 22;          // u16
constexpr size_t kTotalSectors32 = 32;     // u32
constexpr size_t kSerial16 = 39;           // u32 (FAT12/16)
constexpr size_t kFatSize32 = 36;          // u32
constexpr size_t kRootCluster32 = 44;      // u32
constexpr size_t kSerial32 = 67;           // u32 (FAT32)
constexpr size_t kSignature = 510;         // 0x55 0xAA
// Cluster numbers above this are reserved values of a FAT32 entry.
constexpr uint32_t kMaxClusters = 0x0FFFFFF5;

bool PowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

}  // namespace

// Every field is checked against the volume's `volumeBytes` before anything
// is allocated or read, so a damaged or hostile boot sector costs no more
// memory than the volume could hold and reads nothing outside it.
bool ParseBootSector(const uint8_t* b, uint64_t volumeBytes, Geometry* g)
{
    if (b[kSignature] != 0x55 || b[kSignature + 1] != 0xAA)
        return false;
    g->bytesPerSector = le16(b + kBytesPerSector);
    g->sectorsPerCluster = b[kSectorsPerCluster];
    g->reserved = le16(b + kReservedSectors);
    g->fats = b[kFatCount];
    g->rootEntries = le16(b + kRootEntries);
    g->fatSectors = le16(b + kFatSize16) ? le16(b + kFatSize16) : le32(b + kFatSize32);
    g->totalSectors = le16(b + kTotalSectors16) ? le16(b + kTotalSectors16) : le32(b + kTotalSectors32);
    if (g->bytesPerSector < 512 || g->bytesPerSector > 4096 || !PowerOfTwo(g->bytesPerSector) ||
        !PowerOfTwo(g->sectorsPerCluster) || g->reserved == 0 || g->fats == 0 || g->fatSectors == 0)
        return false;
    if (uint64_t(g->totalSectors) * g->bytesPerSector > volumeBytes)
        return false;
    g->rootDirSectors = (g->rootEntries * 32 + g->bytesPerSector - 1) / g->bytesPerSector;
    uint64_t meta = g->reserved + uint64_t(g->fats) * g->fatSectors + g->rootDirSectors;
    if (meta >= g->totalSectors)
        return false;
    g->firstDataSector = static_cast<uint32_t>(meta);
    g->clusters = (g->totalSectors - g->firstDataSector) / g->sectorsPerCluster;
    // FAT32 is told by its FAT size field, as the readers of the platform and
    // of Linux tell it (a small FAT32 volume may have fewer than 65525 clusters);
    // FAT12 and FAT16 by their cluster count.
    const bool fat32 = le16(b + kFatSize16) == 0;
    g->bits = fat32 ? 32 : g->clusters < 4085 ? 12 : 16;
    if (fat32 != (g->rootEntries == 0))
        return false;
    g->rootCluster = g->bits == 32 ? le32(b + kRootCluster32) : 0;
    g->serial = le32(b + (g->bits == 32 ? kSerial32 : kSerial16));
    if (g->clusters > kMaxClusters)
        return false;
    uint64_t fatBits = (uint64_t(g->clusters) + 2) * g->bits;
    return fatBits <= uint64_t(g->fatSectors) * g->bytesPerSector * 8;
}

}  // namespace kv::cmd::fat
