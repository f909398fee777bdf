// The master boot record as bytes: the disk signature, four 16-byte
// partition entries and the boot signature, with CHS fields derived from a
// geometry. The one place that encodes and decodes sector 0's table.
#pragma once

#include <array>
#include <cstdint>

namespace kv::mbr {

constexpr unsigned kSectorSize = 512;
constexpr unsigned kSignatureOffset = 440;
constexpr unsigned kEntriesOffset = 446;
constexpr unsigned kEntrySize = 16;
constexpr unsigned kEntryCount = 4;
constexpr unsigned kBootSignatureOffset = 510;
constexpr uint8_t kBootSignature0 = 0x55;
constexpr uint8_t kBootSignature1 = 0xAA;

// Fields of one entry, relative to the entry.
constexpr unsigned kEntryBoot = 0;
constexpr unsigned kEntryChsStart = 1;
constexpr unsigned kEntryType = 4;
constexpr unsigned kEntryChsEnd = 5;
constexpr unsigned kEntryLbaStart = 8;
constexpr unsigned kEntrySectorCount = 12;

constexpr uint8_t kActive = 0x80;

using Sector = std::array<uint8_t, kSectorSize>;

uint16_t le16(const uint8_t* p);
uint32_t le32(const uint8_t* p);
void putLe16(uint8_t* p, uint16_t v);
void putLe32(uint8_t* p, uint32_t v);

constexpr unsigned entryOffset(unsigned index) { return kEntriesOffset + index * kEntrySize; }

struct Geometry {
    uint32_t heads = 255;
    uint32_t sectorsPerTrack = 63;
};

struct Entry {
    bool active = false;
    uint8_t type = 0;
    uint32_t lbaStart = 0;
    uint32_t sectorCount = 0;
};

// The three CHS bytes of a sector, capped at cylinder 1023 (FE FF FF).
std::array<uint8_t, 3> chsBytes(uint64_t lba, const Geometry& geometry);

// An entry's 16 bytes; an entry of type 0 is all zeros.
void encodeEntry(const Entry& entry, const Geometry& geometry, uint8_t* out16);
Entry decodeEntry(const uint8_t* in16);

bool hasBootSignature(const Sector& sector);

// A clean table: zero boot code, the disk signature, no entries, 55 AA.
Sector emptyTable(uint32_t diskSignature);

// Replaces the signature, the four entries and the boot signature of `sector`,
// keeping its boot code.
void writeTable(Sector& sector, uint32_t diskSignature, const std::array<Entry, kEntryCount>& entries,
                const Geometry& geometry);

// Entries that name a volume: a file-system type the platform mounts, a
// nonzero length, and inside a disk of `diskSectors` sectors.
bool isRecognisedType(uint8_t type);
bool isVolume(const Entry& entry, uint64_t diskSectors);

}  // namespace kv::mbr
