// Which volumes may be formatted, with which allocation units, and the
// mkfs.fat call that does it; cluster counts checked against mkfs.fat itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "platform/shell/format_plan.h"
#include "support/sandbox.h"

namespace {

using kv::machine::Volume;
using kv::shell::FormatTarget;
using kv::shell::Refusal;

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kGiB = 1024 * kMiB;

// A card's FAT32 partition as repartitioning lays it out: 2 cylinders in.
Volume cardVolume(uint64_t length) {
    Volume v;
    v.letter = 'E';
    v.driveType = kv::machine::kRemovable;
    v.deviceNumber = 1;
    v.onDisk = true;
    v.offset = 32130ull * 512;
    v.length = length;
    v.partitionType = 0x0B;
    v.device = "/images/card.img";
    v.deviceOffset = v.offset;
    return v;
}

// Plans the volume with the 512 passed as planTarget's second argument and records a test failure
// unless nothing is refused; on a refusal the test goes on with the default-constructed target.
FormatTarget plan(const Volume& v) {
    FormatTarget t;
    EXPECT_EQ(kv::shell::planTarget(v, 512, &t), Refusal::kNone);
    return t;
}

// Each row changes one field of a fresh card volume and names the Refusal that change must
// produce.
TEST(FormatPlan, RefusesDrivesThatCannotBeFormatted) {
    struct Case {
        const char* what;
        void (*change)(Volume&);
        Refusal expected;
    } cases[] = {
        {"system letter", [](Volume& v) { v.letter = 'C'; }, Refusal::kSystemDrive},
        {"volume on disk 0", [](Volume& v) { v.deviceNumber = 0; }, Refusal::kSystemDrive},
        {"cd-rom", [](Volume& v) { v.driveType = kv::machine::kCdRom; }, Refusal::kCdRom},
        {"read-only", [](Volume& v) { v.readOnly = true; }, Refusal::kReadOnly},
        {"no medium", [](Volume& v) { v.hasMedium = false; }, Refusal::kNoMedium},
        {"folder drive", [](Volume& v) { v.onDisk = false; v.device.clear(); }, Refusal::kNoDevice},
        {"does not open", [](Volume& v) { v.opens = false; }, Refusal::kNotOpenable},
        {"32 MiB: too few clusters even with 512 bytes",
         [](Volume& v) { v.length = 32 * kMiB; }, Refusal::kTooSmall},
        {"empty", [](Volume& v) { v.length = 0; }, Refusal::kTooSmall},
        {"64 TiB: too many clusters even with 32 KB",
         [](Volume& v) { v.length = 64 * 1024 * kGiB; }, Refusal::kTooLarge},
        {"misaligned inside its device", [](Volume& v) { v.deviceOffset += 100; }, Refusal::kNotOpenable},
    };
    // The volume is rebuilt for every row, so each case differs from the base 1 GiB card only by
    // the field its own change sets.
    for (const Case& c : cases) {
        Volume v = cardVolume(1 * kGiB);
        c.change(v);
        FormatTarget t;
        EXPECT_EQ(kv::shell::planTarget(v, 512, &t), c.expected) << c.what;
    }
}

// With deviceOffset 0 the volume is its own node, yet the hidden sectors still come from offset:
// 32130 * 512 / 512 = 32130. The length of 96390 sectors is odd, and sizeKiB halves it to 48195.
TEST(FormatPlan, TargetTakesHiddenSectorsFromThePartitionStart) {
    Volume v = cardVolume(96390ull * 512);  // odd sector count
    v.deviceOffset = 0;                      // a partition node
    FormatTarget t = plan(v);
    EXPECT_EQ(t.partitionStart, 32130u);
    EXPECT_EQ(t.sizeKiB(), 48195u);
    EXPECT_EQ(t.fileSystemSectors(), 96390u);
}

// FAT32 needs at least 65,525 clusters. At 47 MiB, 1024-byte units give at most 48,128 clusters,
// so only 512 is left. The larger sizes move up through the units until 64 GiB reaches 32768.
TEST(FormatPlan, DefaultUnitFollowsSizeButKeepsFat32ClusterMinimum) {
    struct Case {
        uint64_t length;
        uint32_t unit;
    } cases[] = {
        {47 * kMiB, 512},     // just above the minimum: only 512 fits
        {64 * kMiB, 512},
        {100 * kMiB, 1024},
        {200 * kMiB, 2048},
        {2 * kGiB, 4096},
        {8 * kGiB, 4096},
        {12 * kGiB, 8192},
        {30 * kGiB, 16384},
        {64 * kGiB, 32768},
    };
    for (const auto& c : cases) {
        FormatTarget t = plan(cardVolume(c.length));
        EXPECT_EQ(kv::shell::defaultUnit(t), c.unit) << c.length;
    }
}

// 47 MiB fails at 1024 bytes for the reason above. 256 GiB at 512 bytes would give 536,870,912
// clusters, past 0x0FFFFFF5, while 4096 bytes gives 67,108,864, which fits.
TEST(FormatPlan, UnitsOutsideTheClusterRangeDoNotFit) {
    FormatTarget small = plan(cardVolume(47 * kMiB));
    EXPECT_TRUE(kv::shell::unitFits(small, 512));
    EXPECT_FALSE(kv::shell::unitFits(small, 1024));
    FormatTarget big = plan(cardVolume(256 * kGiB));
    EXPECT_FALSE(kv::shell::unitFits(big, 512));  // past 0x0FFFFFF5 clusters
    EXPECT_TRUE(kv::shell::unitFits(big, 4096));
}

// The estimate decides what is refused before mkfs.fat runs, so it must
// never claim more clusters than mkfs.fat makes, and not far fewer either.
TEST(FormatPlan, ClusterEstimateMatchesMkfsFat) {
    // The scratch image sits in the system temp folder and is removed before each round, so each
    // mkfs.fat -C run creates its file anew.
    const std::string image = std::filesystem::temp_directory_path() / "kavrino-cluster-check.img";
    struct Case {
        uint64_t kib;
        uint32_t unit;
    } cases[] = {{48195, 512}, {33000, 512}, {300 * 1024, 1024}, {600 * 1024, 4096}, {2 * 1024 * 1024, 8192}};
    for (const auto& c : cases) {
        std::filesystem::remove(image);
        // -s takes sectors per cluster, so unit / 512, for example 8192 gives 16. The last
        // argument is the image size in KiB.
        const auto made = kv::test::Run({"mkfs.fat", "-F", "32", "-s", std::to_string(c.unit / 512),
                                         "-C", image, std::to_string(c.kib)});
        ASSERT_EQ(made.exitCode, 0) << made.out;
        const auto checked = kv::test::Run({"fsck.fat", "-n", image});
        std::smatch m;
        // fsck.fat -n reports used/total clusters, and m[2] takes the total that mkfs.fat actually
        // made.
        ASSERT_TRUE(std::regex_search(checked.out, m, std::regex(R"((\d+)/(\d+) clusters)"))) << checked.out;
        const uint64_t actual = std::stoull(m[2]);
        // The KiB count is doubled to get 512-byte sectors, the unit the estimate is given in.
        const uint64_t estimate = kv::shell::fat32Clusters(c.kib * 2, 512, c.unit);
        EXPECT_LE(estimate, actual) << c.kib << " KiB, " << c.unit;
        // Allows the estimate to fall short by 0.5% plus 2 at most: for 100,000 actual clusters it
        // must be at least 99,498.
        EXPECT_GE(estimate + actual / 200 + 2, actual) << c.kib << " KiB, " << c.unit;
    }
    std::filesystem::remove(image);
}

// A label must have at most 11 characters and is upper-cased. Dots, '*', backslashes, tabs and
// bytes above 0x7F are refused, and an empty text gives an empty label.
TEST(FormatPlan, LabelsFollowFatRules) {
    struct Case {
        const char* text;
        const char* label;  // nullptr: refused
    } cases[] = {
        {"", ""},
        {"card", "CARD"},
        {"My Card 01", "MY CARD 01"},
        {"ABCDEFGHIJK", "ABCDEFGHIJK"},
        {"ABCDEFGHIJKL", nullptr},
        {"A.B", nullptr},
        {"A*", nullptr},
        {"x\\y", nullptr},
        {"tab\t", nullptr},
        {"\xE5\x8D\xA1", nullptr},
    };
    // A null expected label means fatLabel must return nothing; otherwise it must return exactly
    // that text.
    for (const auto& c : cases) {
        auto label = kv::shell::fatLabel(c.text);
        if (c.label) {
            ASSERT_TRUE(label) << c.text;
            EXPECT_EQ(*label, c.label);
        } else {
            EXPECT_FALSE(label) << c.text;
        }
    }
}

// Hidden sectors (-h) and the offset both come from the partition start of 32130. The size is
// given as 48195 KiB, and "--" ends the options before the device.
TEST(FormatPlan, MkfsArgumentsPlaceTheFileSystemInsideTheDisk) {
    FormatTarget t = plan(cardVolume(96390ull * 512));
    EXPECT_EQ(kv::shell::mkfsArguments(t, 512, "CARD", false),
              (std::vector<std::string>{"-F", "32", "-s", "1", "-n", "CARD", "-h", "32130",
                                        "--offset=32130", "--", "/images/card.img", "48195"}));
    // A device name starting with '-' stays after "--", so mkfs.fat reads it as the device and not
    // as an option.
    t.device = "-odd name";
    t.deviceOffset = 0;
    // With deviceOffset 0 the offset becomes 0 while -h stays 32130. The empty label drops -n,
    // 4096 becomes -s 8, and the true last argument adds -I.
    EXPECT_EQ(kv::shell::mkfsArguments(t, 4096, "", true),
              (std::vector<std::string>{"-F", "32", "-s", "8", "-h", "32130", "-I", "--offset=0",
                                        "--", "-odd name", "48195"}));
}

}  // namespace
