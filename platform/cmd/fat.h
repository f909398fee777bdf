// FAT as the interpreter's own reader needs it: the boot sector's geometry,
// the directory entry's layout and the names its entries carry. Private to
// platform/cmd.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv::cmd::fat {

// Directory entry fields (32 bytes each).
constexpr size_t kEntrySize = 32;
constexpr size_t kAttr = 11;
constexpr size_t kCaseFlags = 12;
constexpr size_t kTime = 22;
constexpr size_t kDate = 24;
constexpr size_t kFileSize = 28;
constexpr uint8_t kAttrHidden = 0x02, kAttrSystem = 0x04, kAttrLabel = 0x08, kAttrDir = 0x10;
constexpr uint8_t kAttrLongName = 0x0F;
constexpr uint8_t kEndOfDirectory = 0x00, kDeleted = 0xE5;

// A directory holds at most this many entries, long-name pieces included.
constexpr uint32_t kMaxDirectoryEntries = 65536;

struct Geometry {
    uint32_t bytesPerSector, sectorsPerCluster, reserved, fats, rootEntries, fatSectors, totalSectors;
    uint32_t rootDirSectors, firstDataSector, clusters, rootCluster;
    int bits;  // 12, 16 or 32
    uint32_t serial;

    uint32_t clusterBytes() const { return sectorsPerCluster * bytesPerSector; }
    // Data clusters are numbered from 2.
    bool isDataCluster(uint32_t c) const { return c >= 2 && c - 2 < clusters; }
};

// The geometry of boot sector `sector` (512 bytes); false unless it is a
// FAT boot sector whose volume fits in `volumeBytes`.
bool ParseBootSector(const uint8_t* sector, uint64_t volumeBytes, Geometry* g);

// A short entry's name, its case flags applied; its bytes as they stand.
std::string ShortName(const uint8_t* entry);

// The long name that the pieces before a short entry spell: pieces from the
// one flagged last down to piece 1, each carrying the checksum of the short
// name that follows, at most 20 of them. Anything else drops the run, and
// the short name stands.
class LongName {
public:
    // Takes a long-name piece; one that does not continue the run drops it.
    void piece(const uint8_t* entry);
    // The long name of short entry `entry`, "" when the pieces before it
    // spell none. The run ends.
    std::string nameFor(const uint8_t* entry);
    // Something other than a piece or a short entry came (a deleted entry,
    // a label): the run ends without a name.
    void drop() { pieces_ = 0; }

private:
    static constexpr unsigned kMaxPieces = 20, kPieceUnits = 13;
    // Piece n fills units n*13-13 to n*13-1, so the name is put together in
    // place whatever its length.
    char16_t units_[kMaxPieces * kPieceUnits];
    unsigned pieces_ = 0;  // in the run being read; 0: no run
    unsigned next_ = 0;    // the piece expected next; 0: the run is whole
    uint8_t checksum_ = 0;
};

}  // namespace kv::cmd::fat
