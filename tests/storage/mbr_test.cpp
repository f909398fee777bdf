/*
 * Checks the MBR helpers with fixed cases: chsBytes maps an LBA to the three CHS bytes of an
 * entry, writeTable fills a sector's partition table around its boot code, decodeEntry reads an
 * entry back, and isVolume picks usable entries on a disk of a given size.
 */
#include <gtest/gtest.h>

#include "platform/mbr/mbr.h"

namespace mbr = kv::mbr;

// With geometry {}, 16065 sectors make one cylinder, and every LBA from cylinder 1024 up to the
// 32-bit maximum gets the bytes of the last sector of cylinder 1023.
TEST(Mbr, ChsBytesFollowTheGeometryAndCapAtCylinder1023)
{
    struct Case {
        uint64_t lba;
        std::array<uint8_t, 3> chs;
    };
    const Case cases[] = {
        {0, {0x00, 0x01, 0x00}},
        {62, {0x00, 0x3F, 0x00}},
        {63, {0x01, 0x01, 0x00}},
        {32130, {0x00, 0x01, 0x02}},            // cylinder 2
        {15518789, {0xFE, 0xFF, 0xC5}},         // last sector of cylinder 965
        {1024ull * 16065 - 1, {0xFE, 0xFF, 0xFF}},  // last of cylinder 1023
        {1024ull * 16065, {0xFE, 0xFF, 0xFF}},      // beyond: capped
        {0xFFFFFFFFull, {0xFE, 0xFF, 0xFF}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mbr::chsBytes(c.lba, {}), c.chs) << "lba " << c.lba;
}

TEST(Mbr, TableKeepsBootCodeAndZeroesUnusedEntries)
{
    mbr::Sector sector;
    sector.fill(0x5A);
    std::array<mbr::Entry, 4> entries{};
    // The entry ends at 32130 + 15486660 - 1 = 15518789, so the expected entry below repeats the
    // CHS bytes of the cylinder 2 and cylinder 965 cases.
    entries[0] = {true, 0x0B, 32130, 15486660};
    mbr::writeTable(sector, 0xF0CCF0CC, entries, {});

    const std::array<uint8_t, 16> first = {0x80, 0x00, 0x01, 0x02, 0x0B, 0xFE, 0xFF, 0xC5,
                                           0x82, 0x7D, 0x00, 0x00, 0xC4, 0x4E, 0xEC, 0x00};
    EXPECT_TRUE(std::equal(first.begin(), first.end(), sector.begin() + 446));
    // These are the three unused 16-byte entries after the first, up to the signature at 510.
    for (unsigned i = 462; i < 510; ++i)
        ASSERT_EQ(sector[i], 0) << "byte " << i;
    EXPECT_EQ(mbr::le32(sector.data() + 440), 0xF0CCF0CCu);
    EXPECT_EQ(sector[510], 0x55);
    EXPECT_EQ(sector[511], 0xAA);
    // The 0x5A fill stays before the value at 440, so the boot code is not touched.
    EXPECT_EQ(sector[0], 0x5A);
    EXPECT_EQ(sector[439], 0x5A);

    const mbr::Entry back = mbr::decodeEntry(sector.data() + 446);
    EXPECT_TRUE(back.active);
    EXPECT_EQ(back.lbaStart, 32130u);
    EXPECT_EQ(back.sectorCount, 15486660u);
}

TEST(Mbr, VolumesAreRecognisedTypesInsideTheDisk)
{
    struct Case {
        mbr::Entry entry;
        bool volume;
    };
    // 4000 + 97 = 4097 runs one sector past the 4096-sector disk, while 4000 + 96 ends exactly at
    // its end and counts.
    const Case cases[] = {
        {{false, 0x0B, 2048, 100}, true},
        {{false, 0x0C, 2048, 100}, true},
        {{false, 0x07, 2048, 100}, true},
        {{false, 0x83, 2048, 100}, false},   // not a file system the platform mounts
        {{false, 0x05, 2048, 100}, false},   // extended
        {{false, 0x0B, 2048, 0}, false},
        {{false, 0x0B, 4000, 97}, false},    // reaches past 4096 sectors
        {{false, 0x0B, 4000, 96}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mbr::isVolume(c.entry, 4096), c.volume)
            << "type " << int(c.entry.type) << " start " << c.entry.lbaStart;
}
