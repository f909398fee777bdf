// The command interpreter's own FAT reader on damaged and hostile cards:
// each is listed (or refused) as the file system says, quickly and in
// little memory, whatever the damage would otherwise cost.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>

#include "platform/paths/paths.h"
#include "services/fat_volume.h"
#include "support/sandbox.h"

namespace {

using kv::test::FatVolume;
using kv::test::LongNamed;
using kv::test::LongPiece;
using kv::test::ShortEntry;

// One partition of 8 MiB from 1 MiB on, in an image of 24 MiB.
constexpr uint64_t kStart = 2048, kSectors = 16384;
// Generous: a runaway takes seconds and hundreds of MiB; a listing, milliseconds and a few MiB.
constexpr double kMostSeconds = 10;
constexpr long kMostKiB = 64 * 1024;

std::string Files(const std::string& stem, int first, int count)
{
    std::string entries;
    for (int i = first; i < first + count; ++i) {
        std::string number = std::to_string(100 + i).substr(1);
        entries += ShortEntry((stem + number + "    ").substr(0, 8) + "TXT");
    }
    return entries;
}

std::vector<std::string> Names(const std::string& stem, int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back(stem + std::to_string(100 + i).substr(1) + ".TXT");
    return names;
}

// Orphan pieces (piece 1 of a run never begun), `count` of them.
std::string Orphans(size_t count)
{
    std::string pieces;
    for (size_t i = 0; i < count; ++i)
        pieces += LongPiece(1, 0, u"orphan piece.");
    return pieces;
}

// The names a listing shows, in order.
std::vector<std::string> Listed(const std::string& listing)
{
    std::vector<std::string> names;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 39 && line[2] == '/' && line[5] == '/')
            names.push_back(line.substr(39));
    return names;
}

struct Card {
    const char* what;
    int bits;
    uint64_t formatted;  // sectors mkfs.fat formats; more than the partition's own: a boot sector that claims more
    std::function<void(const FatVolume&)> damage;
    std::vector<std::string> names;  // as listed
    const char* complaint;           // on standard error
};

std::string Named(const char16_t* name, const char* name11) { return LongNamed(name, name11); }

const std::vector<Card>& Cards()
{
    static const std::vector<Card> cards = {
        {"looping root", 32, kSectors,
         [](const FatVolume& v) {
             v.write(v.clusterOffset(2), Files("FILE", 0, 48));  // clusters 2 to 4, no end marker
             v.chain(2, 4, 3);
         },
         Names("FILE", 48), ""},
        {"looping root of long-name pieces", 32, kSectors,
         [](const FatVolume& v) {
             v.write(v.clusterOffset(2), ShortEntry("FIRST   TXT") + Orphans(31));
             v.chain(2, 3, 3);  // the second cluster leads to itself
         },
         {"FIRST.TXT"}, ""},
        {"2 MiB root of long-name pieces, and an entry beyond what a directory holds", 32, kSectors,
         [](const FatVolume& v) {
             v.write(v.clusterOffset(2), ShortEntry("FIRST   TXT") + Orphans(65535));
             v.write(v.clusterOffset(4098), ShortEntry("BEYOND  TXT"));
             v.chain(2, 4098, kv::test::kEndOfChain);
         },
         {"FIRST.TXT"}, ""},
        {"volume larger than its partition, its root beyond the partition", 32, 2 * kSectors,
         [](const FatVolume& v) {
             v.write(v.clusterOffset(20000), Files("FAR", 0, 2));
             v.link(20000, kv::test::kEndOfChain);
             v.setRootCluster(20000);
         },
         {}, "The volume does not contain a recognized file system.\n"},
        {"long names that break the rules", 32, kSectors,
         [](const FatVolume& v) {
             const std::u16string longer = u"three pieces, out of order.txt";
             const uint8_t order = kv::test::ShortNameChecksum("ORDER~1 TXT");
             std::u16string tooLong(21 * 13, u'x'), longest(255, u'y');
             std::string root = Named(u"Good Long Name.txt", "GOODLO~1TXT") +
                                // checksum of another short name
                                LongNamed(u"Bad checksum.txt", "OTHER   TXT").substr(0, 64) +
                                ShortEntry("BADSUM~1TXT") +
                                // the piece flagged last is missing
                                LongNamed(u"Orphan piece, long.txt", "ORPHAN~1TXT").substr(32) +
                                LongPiece(0x43, order, longer, 26) + LongPiece(1, order, longer, 0) +
                                LongPiece(2, order, longer, 13) + ShortEntry("ORDER~1 TXT") +
                                Named(tooLong.c_str(), "TOOMANY TXT") + Named(longest.c_str(), "LONGEST TXT") +
                                // a deleted entry between the pieces and their short entry
                                LongNamed(u"Gap.txt", "GAP~1   TXT").insert(32, ShortEntry("\xE5OLD    TXT")) +
                                // a run begun again: the second one stands
                                LongNamed(u"Abandoned run, too.txt", "RESTART TXT").substr(0, 32) +
                                Named(u"Restarted run, kept.txt", "RESTART TXT");
             v.writeRoot(root);
         },
         {"Good Long Name.txt", "BADSUM~1.TXT", "ORPHAN~1.TXT", "ORDER~1.TXT", "TOOMANY.TXT",
          std::string(255, 'y'), "GAP~1.TXT", "Restarted run, kept.txt"},
         ""},
        {"names with characters that cannot be shown", 16, kSectors,
         [](const FatVolume& v) {
             v.writeRoot(Named(u"\U0001F600 smile.txt", "SMILE~1 TXT") +
                                         Named(u"\u4E2D\u6587.txt", "ZHONGW~1TXT") +
                                         Named(u"lone \xD800 high.txt", "LONEHI~1TXT") +
                                         Named(u"lone \xDC00 low.txt", "LONELO~1TXT") +
                                         Named(u"two\r\n 01/01/2024  12:00 AM  forged.txt", "TWOLIN~1TXT") +
                                         Named(u"esc\x1B[2J\x7F\x85.txt", "ESCAPE~1TXT") +
                                         ShortEntry("BAD\nLINETXT") + ShortEntry("CAF\xC9    TXT"));
         },
         {"\xF0\x9F\x98\x80 smile.txt", "\xE4\xB8\xAD\xE6\x96\x87.txt", "lone \xEF\xBF\xBD high.txt",
          "lone \xEF\xBF\xBD low.txt", "two\xEF\xBF\xBD\xEF\xBF\xBD 01/01/2024  12:00 AM  forged.txt",
          "esc\xEF\xBF\xBD[2J\xEF\xBF\xBD\xEF\xBF\xBD.txt", "BAD\xEF\xBF\xBDLINE.TXT", "CAF\xEF\xBF\xBD.TXT"},
         ""},
    };
    return cards;
}

struct Measured : kv::test::RunResult {
    long peakKiB = 0;
};

// "dir" of `drive` into C:\out, with the peak memory of the interpreter and
// its children. GNU time measures it: a child that this (larger) process
// spawned directly would count this process's own peak as its own.
Measured Dir(const kv::test::Sandbox& box, const std::string& drive)
{
    const char* bin = std::getenv("KAVRINO_BIN");
    const std::string cmd = (bin ? std::string(bin) : kv::paths::ExecutableFolder()) + "/kavrino-cmd";
    const std::string peak = box.path("peak");
    Measured m;
    static_cast<kv::test::RunResult&>(m) =
        kv::test::Run({"/usr/bin/time", "-q", "-f", "%M", "-o", peak, "timeout", "60", cmd, "/C", "dir", drive, ">", "C:\\out"});
    m.peakKiB = std::atol(kv::test::ReadFile(peak).c_str());
    return m;
}

TEST(FatDamage, EachCardIsListedAsItsFileSystemSaysQuicklyAndInLittleMemory)
{
    for (const Card& card : Cards()) {
        SCOPED_TRACE(card.what);
        kv::test::Sandbox box;
        box.folder("c");
        const std::string img = box.image("card.img", 24 << 20);
        box.partition("card.img", "label: dos\nstart=" + std::to_string(kStart) +
                                      ", size=" + std::to_string(kSectors) + ", type=c\n");
        FatVolume volume(img, kStart, card.formatted, card.bits);
        card.damage(volume);
        box.describe("[system]\nroot = c\n\n[disk 1]\nimage = card.img\nremovable = yes\n");

        Measured r = Dir(box, "D:\\");
        const std::string listing = kv::test::ReadFile(box.path("c/out"));
        EXPECT_EQ(r.out, card.complaint);
        EXPECT_EQ(r.exitCode, card.names.empty() ? 1 : 0);
        EXPECT_EQ(Listed(listing), card.names) << listing.substr(0, 4096);
        if (card.names.empty()) {
            EXPECT_EQ(listing, "");
        }
        EXPECT_LT(r.seconds, kMostSeconds);
        EXPECT_LT(r.peakKiB, kMostKiB);
        std::printf("[ figures  ] %s: %.3f s, %ld KiB\n", card.what, r.seconds, r.peakKiB);
    }
}

}  // namespace

TEST(FatDamage, ValidLongNamesAreListedAsMdirReadsThem)
{
    kv::test::Sandbox box;
    box.folder("c");
    const std::string img = box.image("card.img", 24 << 20);
    box.partition("card.img", "label: dos\nstart=" + std::to_string(kStart) + ", size=" + std::to_string(kSectors) +
                                  ", type=c\n");
    // FAT16: mtools takes a FAT32 volume this small for FAT16. No name
    // outside the basic plane: mtools shows each half of a pair as '_'.
    FatVolume volume(img, kStart, kSectors, 16);
    const std::u16string longest(255, u'y');
    volume.writeRoot(Named(u"Good Long Name.txt", "GOODLO~1TXT") + Named(longest.c_str(), "LONGEST TXT") +
                     Named(u"\u4E2D\u6587 name.txt", "ZHONGW~1TXT") + ShortEntry("PLAIN   TXT"));
    box.describe("[system]\nroot = c\n\n[disk 1]\nimage = card.img\nremovable = yes\n");

    ASSERT_EQ(Dir(box, "D:\\").exitCode, 0);
    std::vector<std::string> listed = Listed(kv::test::ReadFile(box.path("c/out")));
    kv::test::RunResult mdir = kv::test::Run({"env", "LC_ALL=C.UTF-8", "MTOOLS_SKIP_CHECK=1", "mdir", "-b", "-i",
                                              img + "@@" + std::to_string(kStart * 512), "::/"});
    ASSERT_EQ(mdir.exitCode, 0) << mdir.out;
    std::vector<std::string> read;
    std::istringstream lines(mdir.out);
    for (std::string line; std::getline(lines, line);)
        read.push_back(line.substr(line.rfind('/') + 1));
    EXPECT_EQ(listed, read) << mdir.out;
}
