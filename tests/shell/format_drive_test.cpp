// SHFormatDrive on a sandbox machine, driven as an operator would: the
// card's FAT32 partition is formatted in place and checked with fsck.fat and
// mdir; cancelled, refused and failed formats leave the card as it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <string>

#include "platform/shell/shell.h"
#include "support/format_driver.h"
#include "support/sandbox.h"

namespace {

using kv::test::FormatAction;
using kv::test::FormatDriver;
using kv::test::Sandbox;

// The partition is placed on cylinder bounds of 255 heads by 63 sectors, that is 16065 sectors
// each.
constexpr uint64_t kMiB = 1024 * 1024;
// Repartitioning's layout on a 64 MiB card: 2 cylinders of 255 x 63 in, up
// to the last whole cylinder (8 x 16065 sectors).
constexpr uint64_t kStartSector = 32130;
// 8 x 16065 = 128520 sectors, less the start of 32130, gives 96390 sectors.
constexpr uint64_t kSectors = 8 * 16065 - kStartSector;
// 32130 x 512 = 16450560 bytes into the image.
constexpr uint64_t kStart = kStartSector * 512;
// 96390 x 512 = 49351680 bytes, ending at byte 65802240 of the 64 MiB image.
constexpr uint64_t kLength = kSectors * 512;
// Drive index counted from A as 0, so D is 3.
constexpr UINT kCardDrive = 'D' - 'A';

// Bytes inside the partition that mkfs.fat leaves alone, and bytes on either
// side of it that no format may touch.
constexpr uint64_t kInside = kStart + 40 * kMiB;
// Byte 1024000, inside the gap before the partition.
constexpr uint64_t kBefore = 2000 * 512;
// Byte 65807360, ten sectors past the partition's end and still inside the image.
constexpr uint64_t kAfter = (kStartSector + kSectors + 10) * 512;
const std::string kMarker = "KAVRINO-MARKER";

class FormatDrive : public ::testing::Test {
protected:
    // One QApplication serves the whole suite. MTOOLS_SKIP_CHECK lets mdir read a volume despite
    // its sanity checks.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "shell_format_tests";
        static char* argv[] = {name, nullptr};
        if (!qApp) new QApplication(argc, argv);
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
    }

    void SetUp() override {
        sandbox_.folder("c");
        image_ = sandbox_.image("card.img", 64 * kMiB);
        sandbox_.partition("card.img", "label: dos\nstart=" + std::to_string(kStartSector) +
                                           ", size=" + std::to_string(kSectors) + ", type=b, bootable\n");
        // A 32 MiB disk whose partition is too small for FAT32 becomes drive G.
        sandbox_.image("small.img", 32 * kMiB);
        sandbox_.partition("small.img", "label: dos\nstart=2048, type=b\n");
        sandbox_.folder("cd");
        sandbox_.folder("share");
        // C: system, D: the card, E: a CD-ROM, F: a folder drive, G: a volume too small for FAT32.
        sandbox_.describe(
            "[system]\nroot = c\n"
            "[disk 1]\nimage = card.img\nremovable = yes\n"
            "[drive E]\ntype = cdrom\nroot = cd\n"
            "[drive F]\ntype = fixed\nroot = share\n"
            "[disk 2]\nimage = small.img\nremovable = yes\n");
        // Markers go inside, before and after the partition, so a later check can tell which bytes
        // a format touched.
        for (uint64_t at : {kInside, kBefore, kAfter}) kv::test::WriteBytes(image_, at, kMarker);
        // The owner is shown so the test can watch whether the dialog disables it.
        owner_.resize(400, 300);
        owner_.show();
    }

    DWORD format(UINT drive, UINT options) {
        // The QWidget's address is passed as the owner window handle.
        return SHFormatDrive(reinterpret_cast<HWND>(&owner_), drive, SHFMT_ID_DEFAULT, options);
    }

    bool markerAt(uint64_t at) const {
        return kv::test::ReadBytes(image_, at, kMarker.size()) == kMarker;
    }

    // fsck.fat reads a copy of the partition; mdir reads it in place.
    void expectCleanFat32(const std::string& label) {
        // fsck.fat checks a whole file, so the partition's bytes are copied into an image of its
        // own. mdir reaches the partition inside the card through the @@ offset.
        const std::string copy = sandbox_.image("partition.img", kLength);
        kv::test::WriteBytes(copy, 0, kv::test::ReadBytes(image_, kStart, kLength));
        const auto fsck = kv::test::Run({"fsck.fat", "-n", copy});
        EXPECT_EQ(fsck.exitCode, 0) << fsck.out;
        const auto mdir = kv::test::Run({"mdir", "-i", image_ + "@@" + std::to_string(kStart), "::/"});
        EXPECT_EQ(mdir.exitCode, 0) << mdir.out;
        // "No files" means the new root directory is empty.
        EXPECT_NE(mdir.out.find("No files"), std::string::npos) << mdir.out;
        if (!label.empty()) {
            EXPECT_NE(mdir.out.find("is " + label), std::string::npos) << mdir.out;
        }
        // In the FAT32 boot sector, bytes 28 to 31 hold the hidden-sector count, little-endian,
        // which must equal the partition's start. Bytes 82 to 86 hold the type string.
        const std::string boot = kv::test::ReadBytes(image_, kStart, 512);
        const uint32_t hidden = uint8_t(boot[28]) | uint8_t(boot[29]) << 8 | uint8_t(boot[30]) << 16 |
                                uint32_t(uint8_t(boot[31])) << 24;
        EXPECT_EQ(hidden, kStartSector);
        EXPECT_EQ(boot.substr(82, 5), "FAT32");
    }

    Sandbox sandbox_;
    std::string image_;
    QWidget owner_;
};

TEST_F(FormatDrive, FullFormatZeroesThePartitionAndMakesFat32) {
    // The label is typed in lower case, and the check at the end expects it stored in upper case.
    FormatDriver driver(FormatAction::kCompleteAsShown, "kav card");
    bool ownerEnabledDuringDialog = true;
    QTimer watch;
    // Sampled every 10 ms while a modal widget is up, the owner must never be enabled, because any
    // enabled sample clears the flag.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget()) ownerEnabledDuringDialog &= owner_.isEnabled();
    });
    watch.start(10);

    // Options 0 means full, so the quick box must start unticked and the inside marker is zeroed.
    EXPECT_EQ(format(kCardDrive, 0), 0u);

    const auto& seen = driver.report();
    EXPECT_TRUE(seen.sawDialog);
    EXPECT_FALSE(seen.quickTickedAtOpen);
    EXPECT_TRUE(seen.title.endsWith("(D:)")) << seen.title.toStdString();
    EXPECT_TRUE(seen.warningText.startsWith("WARNING: Formatting will erase ALL data on this disk."));
    EXPECT_TRUE(seen.completed);
    EXPECT_FALSE(seen.timedOut);
    EXPECT_GT(seen.highestProgress, 0);
    EXPECT_FALSE(ownerEnabledDuringDialog);
    EXPECT_TRUE(owner_.isEnabled());

    expectCleanFat32("KAV CARD");
    EXPECT_FALSE(markerAt(kInside));
    EXPECT_TRUE(markerAt(kBefore));
    EXPECT_TRUE(markerAt(kAfter));
}

TEST_F(FormatDrive, QuickFormatOnlyWritesTheFileSystem) {
    FormatDriver driver(FormatAction::kCompleteAsShown);
    // SHFMT_OPT_FULL makes the dialog open with quick ticked, and a quick format leaves the inside
    // marker in place.
    EXPECT_EQ(format(kCardDrive, SHFMT_OPT_FULL), 0u);
    EXPECT_TRUE(driver.report().quickTickedAtOpen);
    EXPECT_TRUE(driver.report().completed);
    expectCleanFat32("");
    EXPECT_TRUE(markerAt(kInside));
    EXPECT_TRUE(markerAt(kBefore));
    EXPECT_TRUE(markerAt(kAfter));
}

TEST_F(FormatDrive, ClosingWithoutAFormatCancelsAndLeavesTheCard) {
    // The first 64 KiB of the partition are kept to show that neither closing the dialog nor
    // declining the warning writes anything.
    const std::string before = kv::test::ReadBytes(image_, kStart, 64 * 1024);
    for (FormatAction action : {FormatAction::kCloseBeforeStart, FormatAction::kDeclineWarning}) {
        FormatDriver driver(action);
        EXPECT_EQ(format(kCardDrive, SHFMT_OPT_FULL), SHFMT_CANCEL);
        EXPECT_TRUE(driver.report().sawDialog);
        EXPECT_FALSE(driver.report().completed);
    }
    EXPECT_EQ(kv::test::ReadBytes(image_, kStart, 64 * 1024), before);
    EXPECT_TRUE(markerAt(kInside));
}

TEST_F(FormatDrive, NoVolumeAtTheIndexIsAnError) {
    // Index 32, UINT(-1) (the largest value), Z with no volume set up, and 26 (past Z) all fail
    // before any dialog or refusal appears.
    for (UINT drive : {32u, UINT(-1), UINT('Z' - 'A'), 26u}) {
        FormatDriver driver(FormatAction::kCloseBeforeStart, {}, 2000);
        EXPECT_EQ(format(drive, SHFMT_OPT_FULL), SHFMT_ERROR) << drive;
        EXPECT_NE(GetLastError(), DWORD(ERROR_SUCCESS));
        EXPECT_FALSE(driver.report().sawDialog);
        EXPECT_FALSE(driver.report().sawRefusal);
    }
}

TEST_F(FormatDrive, DrivesThatCannotBeFormattedAreRefusedWithoutTheDialog) {
    struct Case {
        char letter;
        const char* reason;
    } cases[] = {{'C', "system drive"}, {'E', "CD-ROM"}, {'F', "folder"}, {'G', "too small"}};
    for (const Case& c : cases) {
        FormatDriver driver(FormatAction::kCompleteFull);
        // The system drive, CD-ROM, folder drive and too-small volume get SHFMT_NOFORMAT and a
        // refusal naming the reason, never the dialog.
        EXPECT_EQ(format(UINT(c.letter - 'A'), SHFMT_OPT_FULL), SHFMT_NOFORMAT) << c.letter;
        EXPECT_TRUE(driver.report().refusalText.contains(c.reason)) << driver.report().refusalText.toStdString();
        EXPECT_FALSE(driver.report().sawDialog) << c.letter;
    }
    EXPECT_TRUE(markerAt(kInside));
}

// Root writes through file permissions, so the image is made immutable.
struct Immutable {
    // made records whether chattr succeeded, so the destructor clears the flag only when it was
    // set.
    explicit Immutable(std::string path) : path(std::move(path)) {
        made = kv::test::Run({"chattr", "+i", this->path}).exitCode == 0;
    }
    ~Immutable() {
        if (made) kv::test::Run({"chattr", "-i", path});
    }
    std::string path;
    bool made = false;
};

TEST_F(FormatDrive, AFailedFormatIsAnErrorAndSaysSo) {
    Immutable locked(image_);
    // Without the immutable flag, root could write the image and the format would not fail.
    if (!locked.made) GTEST_SKIP() << "the file system cannot make the image immutable";
    for (FormatAction action : {FormatAction::kCompleteQuick, FormatAction::kCompleteFull}) {
        FormatDriver driver(action);
        // Quick and full formats must both fail, report a failure text and leave the inside
        // marker.
        EXPECT_EQ(format(kCardDrive, SHFMT_OPT_FULL), SHFMT_ERROR);
        EXPECT_NE(GetLastError(), DWORD(ERROR_SUCCESS));
        EXPECT_TRUE(driver.report().failed);
        EXPECT_FALSE(driver.report().completed);
        EXPECT_TRUE(driver.report().failureText.startsWith("The format did not complete."));
    }
    EXPECT_TRUE(markerAt(kInside));
}

}  // namespace
