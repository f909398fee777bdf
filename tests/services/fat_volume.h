// Small FAT volumes for tests: made with mkfs.fat inside an image, then
// given a root written entry by entry and a FAT patched by hand, the way a
// card is found damaged.
#pragma once

#include <cstdint>
#include <string>

namespace kv::test {

constexpr uint32_t kEndOfChain = 0x0FFFFFFF;

// A short entry for `name11` (8 + 3 characters, blank-padded), dated
// 01/02/2024 03:04 AM.
std::string ShortEntry(const std::string& name11, uint8_t attr = 0x20, uint32_t size = 0);
// What the long-name pieces of a short entry carry.
uint8_t ShortNameChecksum(const std::string& name11);
// One long-name piece: `order` (0x40 set on the last piece) and 13 units of
// `units` from `first` on, ended by a NUL and padded with 0xFFFF.
std::string LongPiece(uint8_t order, uint8_t checksum, const std::u16string& units, size_t first = 0);
// `name`'s pieces as they lie on disk, the last first, then the short entry.
std::string LongNamed(const std::u16string& name, const std::string& name11, uint32_t size = 0);

class FatVolume {
public:
    // mkfs.fat -F `bits` with one 512-byte sector per cluster over `sectors`
    // sectors from sector `start` of `image`.
    FatVolume(std::string image, uint64_t start, uint64_t sectors, int bits);

    // Where the root begins in the image (FAT32: its first cluster).
    uint64_t rootOffset() const;
    uint64_t clusterOffset(uint32_t cluster) const;
    // FAT32, in every FAT: clusters `first` to `last` linked in order, and
    // `last` to `next`.
    void chain(uint32_t first, uint32_t last, uint32_t next) const;
    void link(uint32_t cluster, uint32_t next) const { chain(cluster, cluster, next); }
    // FAT32: the boot sector's root cluster.
    void setRootCluster(uint32_t cluster) const;
    void write(uint64_t offset, const std::string& bytes) const;
    // `entries` as the whole root: in the fixed root, or in as many clusters
    // as they need from the root cluster on, chained in order.
    void writeRoot(const std::string& entries) const;

private:
    std::string image_;
    uint64_t base_;
    uint32_t reserved_ = 0, fats_ = 0, fatSectors_ = 0, rootSectors_ = 0, rootCluster_ = 0;
};

}  // namespace kv::test
