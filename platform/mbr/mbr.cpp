/*
 * Converts sector 0's partition table to and from bytes. writeTable puts each entry through
 * encodeEntry, which takes its CHS fields from chsBytes and a Geometry. decodeEntry reads back
 * only the boot flag, the type and the two LBA fields, and ignores the CHS bytes. isVolume then
 * filters decoded entries against the disk's size.
 */
#include "platform/mbr/mbr.h"

#include <cstring>

namespace kv::mbr {

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void putLe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void putLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::array<uint8_t, 3> chsBytes(uint64_t lba, const Geometry& geometry)
{
    // With the default 255 heads and 63 sectors per track, one cylinder holds 16065 sectors.
    const uint64_t perCylinder = uint64_t(geometry.heads) * geometry.sectorsPerTrack;
    const uint64_t cylinder = perCylinder ? lba / perCylinder : 0;
    // The capped value applies when heads or sectors per track are zero, or when the cylinder is
    // past 1023, that is from LBA 1024 × 16065 = 16450560 onward.
    if (perCylinder == 0 || cylinder > 1023)
        return {0xFE, 0xFF, 0xFF};
    const uint64_t head = (lba / geometry.sectorsPerTrack) % geometry.heads;
    // Trace for LBA 2048 with 255/63: cylinder 0, head 2048 / 63 = 32, sector 2048 % 63 + 1 = 33,
    // giving the bytes {32, 33, 0}. Bits 8–9 of the cylinder go into the top two bits of the
    // middle byte.
    const uint64_t sector = lba % geometry.sectorsPerTrack + 1;
    return {static_cast<uint8_t>(head),
            static_cast<uint8_t>((sector & 0x3F) | ((cylinder >> 2) & 0xC0)),
            static_cast<uint8_t>(cylinder & 0xFF)};
}

void encodeEntry(const Entry& entry, const Geometry& geometry, uint8_t* out)
{
    std::memset(out, 0, kEntrySize);
    // A type-0 entry is written as zeros even when its other fields are set.
    if (entry.type == 0)
        return;
    out[kEntryBoot] = entry.active ? kActive : 0;
    const auto start = chsBytes(entry.lbaStart, geometry);
    // The end CHS describes the last sector. A zero count makes the end the same as the start.
    const uint64_t last = uint64_t(entry.lbaStart) + (entry.sectorCount ? entry.sectorCount - 1 : 0);
    const auto end = chsBytes(last, geometry);
    std::memcpy(out + kEntryChsStart, start.data(), 3);
    out[kEntryType] = entry.type;
    std::memcpy(out + kEntryChsEnd, end.data(), 3);
    putLe32(out + kEntryLbaStart, entry.lbaStart);
    putLe32(out + kEntrySectorCount, entry.sectorCount);
}

Entry decodeEntry(const uint8_t* in)
{
    Entry entry;
    entry.active = (in[kEntryBoot] & kActive) != 0;
    entry.type = in[kEntryType];
    entry.lbaStart = le32(in + kEntryLbaStart);
    entry.sectorCount = le32(in + kEntrySectorCount);
    return entry;
}

bool hasBootSignature(const Sector& sector)
{
    return sector[kBootSignatureOffset] == kBootSignature0 &&
           sector[kBootSignatureOffset + 1] == kBootSignature1;
}

Sector emptyTable(uint32_t diskSignature)
{
    Sector sector{};
    putLe32(sector.data() + kSignatureOffset, diskSignature);
    sector[kBootSignatureOffset] = kBootSignature0;
    sector[kBootSignatureOffset + 1] = kBootSignature1;
    return sector;
}

void writeTable(Sector& sector, uint32_t diskSignature, const std::array<Entry, kEntryCount>& entries,
                const Geometry& geometry)
{
    putLe32(sector.data() + kSignatureOffset, diskSignature);
    // Clears the two bytes that follow the disk signature. Bytes 0 to 439 are never touched here.
    putLe16(sector.data() + kSignatureOffset + 4, 0);
    for (unsigned i = 0; i < kEntryCount; ++i)
        encodeEntry(entries[i], geometry, sector.data() + entryOffset(i));
    sector[kBootSignatureOffset] = kBootSignature0;
    sector[kBootSignatureOffset + 1] = kBootSignature1;
}

// Only these seven type bytes count, and isVolume depends on this list.
bool isRecognisedType(uint8_t type)
{
    switch (type) {
    case 0x01: case 0x04: case 0x06: case 0x07: case 0x0B: case 0x0C: case 0x0E:
        return true;
    default:
        return false;
    }
}

bool isVolume(const Entry& entry, uint64_t diskSectors)
{
    // A start of 0 is refused. The sum is computed in 64 bits, so two uint32 values cannot wrap.
    // For example, start 2048 with count 129024 on a 131072-sector disk ends exactly at 131072 and
    // is accepted.
    return isRecognisedType(entry.type) && entry.sectorCount != 0 && entry.lbaStart != 0 &&
           uint64_t(entry.lbaStart) + entry.sectorCount <= diskSectors;
}

}  // namespace kv::mbr
