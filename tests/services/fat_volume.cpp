/*
 * Builds FAT test volumes by hand. The constructor runs mkfs.fat on a region of an image, then
 * reads from the boot sector the reserved sector count, the number of FATs, the sectors per FAT,
 * the fixed root size and, for FAT32, the root cluster. rootOffset and clusterOffset turn those
 * fields into byte offsets in the image. chain, setRootCluster and writeRoot then patch the FAT,
 * the boot sector and the root through write. The entry builders return raw 32-byte directory
 * entries for the tests to write, so a volume must be constructed before any offset is asked of
 * it.
 */
#include "services/fat_volume.h"

#include <gtest/gtest.h>

#include "platform/mbr/mbr.h"
#include "support/sandbox.h"

namespace kv::test {
namespace {

// Reads a 16-bit little-endian value when size is 2 and a 32-bit one for any other size; `at` plus
// that width must lie inside `bytes`.
uint32_t Le(const std::string& bytes, size_t at, size_t size)
{
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    return size == 2 ? mbr::le16(p) : mbr::le32(p);
}

// Encodes `v` as four little-endian bytes and keeps the first `size`, so size 2 gives the low 16
// bits; size must not exceed 4.
std::string Bytes(uint32_t v, size_t size)
{
    uint8_t b[4];
    mbr::putLe32(b, v);
    return std::string(reinterpret_cast<const char*>(b), size);
}

}  // namespace

std::string ShortEntry(const std::string& name11, uint8_t attr, uint32_t size)
{
    std::string e(32, '\0');
    e.replace(0, 11, name11.substr(0, 11));
    e[11] = char(attr);
    // FAT time is hours<<11 | minutes<<5 | seconds/2: 3<<11 | 4<<5 = 6272. The date is
    // (year-1980)<<9 | month<<5 | day, so 44 means 2024.
    e.replace(22, 2, Bytes(3 << 11 | 4 << 5, 2));        // 03:04
    e.replace(24, 2, Bytes(44 << 9 | 1 << 5 | 2, 2));     // 2024-01-02
    e.replace(28, 4, Bytes(size, 4));
    return e;
}

uint8_t ShortNameChecksum(const std::string& name11)
{
    uint8_t sum = 0;
    // Rotates the sum right by one bit, then adds the next name byte, over exactly 11 bytes, so
    // `name11` must hold at least 11.
    for (size_t i = 0; i < 11; ++i)
        sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + uint8_t(name11[i]));
    return sum;
}

std::string LongPiece(uint8_t order, uint8_t checksum, const std::u16string& units, size_t first)
{
    // Byte offsets of the 13 UTF-16 units in a long-name entry: five from 1, six from 14 and two
    // from 28. Offset 11 carries attribute 0x0F and offset 13 the checksum.
    static const size_t offsets[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::string e(32, '\0');
    e[0] = char(order);
    e[11] = 0x0F;
    e[13] = char(checksum);
    for (size_t i = 0; i < 13; ++i) {
        size_t at = first + i;
        // The unit just past the name is NUL and the rest are 0xFFFF. For an 18-unit name and
        // first = 13: units 13 to 17, NUL at 18, then 0xFFFF for 19 to 25.
        char16_t unit = at < units.size() ? units[at] : at == units.size() ? 0x0000 : 0xFFFF;
        e.replace(offsets[i], 2, Bytes(unit, 2));
    }
    return e;
}

std::string LongNamed(const std::u16string& name, const std::string& name11, uint32_t size)
{
    const uint8_t sum = ShortNameChecksum(name11);
    // Rounds up: 18 units give 2 pieces and 255 give 20. An empty name gives none, so only the
    // short entry is returned.
    const size_t pieces = (name.size() + 12) / 13;
    std::string entries;
    for (size_t n = pieces; n >= 1; --n)
        entries += LongPiece(uint8_t(n | (n == pieces ? 0x40 : 0)), sum, name, (n - 1) * 13);
    return entries + ShortEntry(name11, 0x20, size);
}

FatVolume::FatVolume(std::string image, uint64_t start, uint64_t sectors, int bits)
    : image_(std::move(image)), base_(start * 512)
{
    RunResult made = Run({"mkfs.fat", "-F", std::to_string(bits), "-s", "1", "-S", "512", "-n", "DAMAGED",
                          "--offset", std::to_string(start), image_, std::to_string(sectors / 2)});
    EXPECT_EQ(made.exitCode, 0) << made.out;
    const std::string boot = ReadBytes(image_, base_, 512);
    reserved_ = Le(boot, 14, 2);
    fats_ = uint8_t(boot[16]);
    // FAT16 keeps a 16-bit FAT size at 22; FAT32 leaves that zero and stores a 32-bit size at 36.
    fatSectors_ = Le(boot, 22, 2) ? Le(boot, 22, 2) : Le(boot, 36, 4);
    // Root entries times 32 bytes, rounded up to whole sectors; FAT32 has no fixed root, so this
    // is 0 there.
    rootSectors_ = (Le(boot, 17, 2) * 32 + 511) / 512;
    // Zero marks a fixed root; rootOffset and writeRoot branch on it.
    rootCluster_ = bits == 32 ? Le(boot, 44, 4) : 0;
}

uint64_t FatVolume::rootOffset() const
{
    return rootCluster_ ? clusterOffset(rootCluster_) : base_ + (reserved_ + uint64_t(fats_) * fatSectors_) * 512;
}

uint64_t FatVolume::clusterOffset(uint32_t cluster) const
{
    // The data area follows the fixed root, and cluster 2 is its first sector, since every cluster
    // is one sector. So cluster 5 lies at firstData + 3.
    const uint64_t firstData = reserved_ + uint64_t(fats_) * fatSectors_ + rootSectors_;
    return base_ + (firstData + cluster - 2) * 512;
}

void FatVolume::chain(uint32_t first, uint32_t last, uint32_t next) const
{
    std::string entries;
    // Uses 4-byte FAT32 entries at first * 4, with each cluster pointing to the next. chain(2, 4,
    // 3) writes 2→3, 3→4 and 4→3, a loop. With first == last only `next` is written.
    for (uint32_t c = first; c < last; ++c)
        entries += Bytes(c + 1, 4);
    entries += Bytes(next, 4);
    for (uint32_t i = 0; i < fats_; ++i)
        write(base_ + (reserved_ + uint64_t(i) * fatSectors_) * 512 + first * 4, entries);
}

// Patches only the boot sector at base_.
void FatVolume::setRootCluster(uint32_t cluster) const { write(base_ + 44, Bytes(cluster, 4)); }

void FatVolume::write(uint64_t offset, const std::string& bytes) const { WriteBytes(image_, offset, bytes); }

void FatVolume::writeRoot(const std::string& entries) const
{
    // A zeroed entry after the last one ends the listing.
    write(rootOffset(), entries + std::string(32, '\0'));
    if (rootCluster_)
        chain(rootCluster_, rootCluster_ + uint32_t(entries.size() / 512), kEndOfChain);
}

}  // namespace kv::test
