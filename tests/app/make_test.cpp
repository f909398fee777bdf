// "Make" as the operator sees it: the decision table, the card contents it
// writes, and its failures, on a sandbox machine.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "app/OrvaldeMakerDlg.h"
#include "app/make_fixture.h"
#include "platform/machine/machine.h"
#include "platform/storage/fault.h"
#include "storage/storage_fixture.h"

namespace {

using kv::test::FormatAction;
using kv::test::kCylinder;
using kv::test::kMiB;
using kv::test::MakeRun;
using kv::test::MakeTest;
using kv::test::Operator;
using kv::test::RandomBytes;
using kv::test::ReadBytes;
using Texts = std::vector<std::string>;

const std::string kLabel = "SD-card1:D";

TEST_F(MakeTest, EmptyDiskListDoesNothing)
{
    describeMachine(16 * kMiB);
    std::string before = ReadBytes(card_, 0, 4096);
    EXPECT_EQ(make({"", writeImage("boot.bin", "abc"), true, std::nullopt}), Texts{});
    EXPECT_EQ(ReadBytes(card_, 0, 4096), before);
}

TEST_F(MakeTest, LabelsWithoutADiskNumberAskForADisk)
{
    describeMachine(16 * kMiB);
    std::string image = writeImage("boot.bin", "abc");
    // Numbers that do not fit an int name no disk, not the disk they wrap to.
    for (const char* label : {"sd-card1:D", "xSD-card1:D", "SD-card0:D", "SD-card-1:D", "SD-card",
                              "SD-card4294967297", "SD-card4294967298:X", "SD-card-4294967295:D",
                              "SD-card99999999999999999999:D"}) {
        SCOPED_TRACE(label);
        EXPECT_EQ(make({label, "", false, std::nullopt}), Texts{"Choose your disk and bin files！"});
        EXPECT_EQ(make({label, image, true, std::nullopt}), Texts{"Choose your disk！"});
    }
}

TEST_F(MakeTest, TypingNeverChoosesAListEntry)
{
    describeMachine(16 * kMiB);
    // Neither a prefix of the listed "SD-card1:D" nor the whole label, typed,
    // chooses the entry: no completion, no probe, also when the focus leaves.
    for (const char* text : {"SD-card", "SD-card1:D"}) {
        SCOPED_TRACE(text);
        kv::test::Operator op;
        std::string typed;
        op.runMainDialog([&](CKavrinoDlg& dlg) {
            kv::test::TypeInto(dlg, IDC_COMBO_DISK, text);
            kv::test::LeaveField(dlg, IDC_COMBO_DISK);
            kv::test::Operator::settle(100);
            typed = kv::test::TextOf(dlg, IDC_COMBO_DISK);
            EXPECT_EQ(dlg.m_comboDisk.GetCurSel(), CB_ERR);
        });
        EXPECT_EQ(typed, text);
        EXPECT_EQ(op.texts(), Texts{});
    }
}

TEST_F(MakeTest, TypedTextStopsAtTheFieldsWidth)
{
    describeMachine(16 * kMiB);
    // The list's field does not scroll: what does not fit is not taken.
    const std::string tooLong = "SD-card1:" + std::string(80, 'W');
    Operator op;
    std::string kept, label;
    op.runMainDialog([&](CKavrinoDlg& dlg) {
        kv::test::TypeInto(dlg, IDC_COMBO_DISK, tooLong);
        kept = kv::test::TextOf(dlg, IDC_COMBO_DISK);
        kv::test::TypeInto(dlg, IDC_COMBO_DISK, kLabel);
        label = kv::test::TextOf(dlg, IDC_COMBO_DISK);
    });
    EXPECT_LT(kept.size(), tooLong.size());
    EXPECT_GT(kept.size(), std::string("SD-card1:").size());
    EXPECT_EQ(kept, tooLong.substr(0, kept.size()));
    EXPECT_EQ(label, kLabel);
}

TEST_F(MakeTest, DiskWithoutImageOrSwitchAsksForAnImage)
{
    describeMachine(16 * kMiB);
    EXPECT_EQ(make({kLabel, "", false, std::nullopt}), Texts{"Please choose your bin files！"});
}

TEST_F(MakeTest, TypedLabelsSelectTheDiskByItsNumber)
{
    describeMachine(16 * kMiB);
    std::string image = writeImage("boot.bin", RandomBytes(1000, 1));
    for (const char* label : {"SD-card1", "SD-card001:E", "SD-card1:Z", "SD-card 1"}) {
        SCOPED_TRACE(label);
        EXPECT_EQ(make({label, image, false, std::nullopt}), Texts{"Success！"});
    }
    // A number the list never offers is acted on too, and fails at the disk.
    EXPECT_EQ(make({"SD-card300:D", image, false, std::nullopt}),
              Texts{"nonexistence disk or disk error！"});
}

TEST_F(MakeTest, ImageIsMergedWithTheCardsPartitionTable)
{
    describeMachine(16 * kMiB);
    std::string table = ReadBytes(card_, 446, 66);
    // Bytes behind the written sectors must survive.
    kv::test::WriteBytes(card_, 512, std::string(8 * 512, '\xEE'));

    struct Case {
        size_t length;
        size_t sectors;
    } cases[] = {{0, 1},    {100, 1},    {510, 1},    {511, 2},
                 {512, 2},  {1022, 2},   {1023, 3},   {1024, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string bytes = RandomBytes(c.length, static_cast<unsigned>(c.length));
        ASSERT_EQ(make({kLabel, writeImage("boot.bin", bytes), false, std::nullopt}),
                  Texts{"Success！"});

        std::string expected = bytes + std::string(c.sectors * 512 - c.length, '\0');
        expected.replace(446, 66, table);
        EXPECT_EQ(ReadBytes(card_, 0, c.sectors * 512), expected);
        EXPECT_EQ(ReadBytes(card_, c.sectors * 512, 512), std::string(512, '\xEE'));
        // Leave the marker for the next, possibly longer, image.
        kv::test::WriteBytes(card_, 512, std::string(8 * 512, '\xEE'));
    }
    // The card's own table is still one that sfdisk reads.
    EXPECT_NE(kv::test::Run({"sfdisk", "-d", card_}).out.find("start=        2048"), std::string::npos);
}

TEST_F(MakeTest, PartitionAndFormatWithoutImage)
{
    describeMachine(64 * kMiB);
    Texts boxes = make({kLabel, "", true, FormatAction::kCompleteFull});
    EXPECT_EQ(boxes, Texts{"Partition has been finished，start to format the disk!"});
    ASSERT_TRUE(formatReport_ && formatReport_->completed);
    EXPECT_TRUE(formatReport_->quickTickedAtOpen);

    std::string table = kv::test::Run({"sfdisk", "-d", card_}).out;
    EXPECT_NE(table.find("label-id: 0xf0ccf0cc"), std::string::npos) << table;
    EXPECT_NE(table.find("start=       32130, size=       96390, type=b, bootable"),
              std::string::npos) << table;
    std::string region = sandbox_.path("partition.img");
    ASSERT_EQ(kv::test::Run({"dd", "if=" + card_, "of=" + region, "bs=512", "skip=32130", "count=96390",
                   "status=none"}).exitCode, 0);
    kv::test::RunResult fsck = kv::test::Run({"fsck.fat", "-n", region});
    EXPECT_EQ(fsck.exitCode, 0) << fsck.out;
    kv::test::RunResult dir = kv::test::Run({"mdir", "-i", card_ + "@@" + std::to_string(32130 * 512), "::/"});
    EXPECT_EQ(dir.exitCode, 0) << dir.out;
}

TEST_F(MakeTest, PartitionFormatAndImage)
{
    describeMachine(64 * kMiB);
    std::string bytes = RandomBytes(300 * 1024 + 7, 7);
    Texts boxes = make({kLabel, writeImage("boot.bin", bytes), true, FormatAction::kCompleteQuick});
    EXPECT_EQ(boxes, (Texts{"Partition has been finished，start to format the disk!", "Success！"}));

    // The image occupies the first two cylinders, before the partition.
    std::string written = ReadBytes(card_, 0, bytes.size());
    EXPECT_EQ(written.substr(0, 446), bytes.substr(0, 446));
    EXPECT_EQ(written.substr(512), bytes.substr(512));
    std::string table = kv::test::Run({"sfdisk", "-d", card_}).out;
    EXPECT_NE(table.find("start=       32130, size=       96390, type=b, bootable"),
              std::string::npos) << table;
    EXPECT_EQ(kv::test::Run({"mdir", "-i", card_ + "@@" + std::to_string(32130 * 512), "::/"}).exitCode, 0);
}

TEST_F(MakeTest, FormatOutcomesThatEndMake)
{
    struct Case {
        const char* name;
        uint64_t cardBytes;
        bool removable;
        FormatAction action;
        const char* message;
    } cases[] = {
        {"cancelled", 64 * kMiB, true, FormatAction::kCloseBeforeStart, "format canceled!"},
        {"too small for FAT32", 4 * kCylinder, true, FormatAction::kCloseBeforeStart,
         "fatal error!Cannot format SD-card!"},
        // A fixed disk has no card volume: the lookup's 32 names no drive.
        {"no card volume", 64 * kMiB, false, FormatAction::kCloseBeforeStart, "last format error!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        describeMachine(c.cardBytes, c.removable);
        std::string image = writeImage("boot.bin", RandomBytes(2000, 3));
        Texts boxes = make({kLabel, image, true, c.action});
        EXPECT_EQ(boxes, (Texts{"Partition has been finished，start to format the disk!", c.message}));
        // Repartitioned, but no image: sector 0 holds only the new table.
        EXPECT_EQ(ReadBytes(card_, 0, 440), std::string(440, '\0'));
    }
}

TEST_F(MakeTest, PartitionFailureShowsBothBoxes)
{
    describeMachine(16 * kMiB);
    EXPECT_EQ(make({"SD-card7:D", "", true, std::nullopt}),
              (Texts{"disk error", "fail to disk partition!"}));
    EXPECT_EQ(stderr_, "CreateFile() Error: 2\n");
    EXPECT_EQ(make({"SD-card7:D", writeImage("boot.bin", "abc"), true, std::nullopt}),
              (Texts{"disk error", "fail to partition the disk"}));
}

TEST_F(MakeTest, ReadOrWriteFailuresReportNoSuccess)
{
    describeMachine(16 * kMiB);
    std::string image = writeImage("boot.bin", RandomBytes(4096, 5));
    std::string before = ReadBytes(card_, 0, 8192);

    kv::storage::fault::failRead(1, ERROR_READ_FAULT);
    EXPECT_EQ(make({kLabel, image, false, std::nullopt}),
              Texts{"Reading the card failed: the image has not been written."});
    EXPECT_EQ(ReadBytes(card_, 0, 8192), before);

    kv::storage::fault::clear();
    MakeRun gone{kLabel, image, false, std::nullopt};
    gone.beforeMake = [] { kv::storage::fault::failOpenDisk(1, ERROR_FILE_NOT_FOUND); };
    EXPECT_EQ(make(gone), Texts{"nonexistence disk or disk error！"});
    EXPECT_EQ(ReadBytes(card_, 0, 8192), before);

    for (bool shortOne : {false, true}) {
        kv::storage::fault::clear();
        if (shortOne)
            kv::storage::fault::shortWrite(1, 512);
        else
            kv::storage::fault::failWrite(1, ERROR_WRITE_FAULT);
        EXPECT_EQ(make({kLabel, image, false, std::nullopt}),
                  Texts{"Writing the card failed: it may hold only part of the image. Make it again."});
    }
}

// A card that another program is writing is refused when Make comes to
// write it, before any byte moves: for the operator, a disk that did not
// open. Once the other program lets go, Make writes it.
TEST_F(MakeTest, ACardAnotherProgramIsWritingIsNotWritten)
{
    describeMachine(16 * kMiB);
    const std::string image = writeImage("boot.bin", RandomBytes(4096, 6));
    std::string before;
    {
        kv::test::AnotherProgramWriting other;
        ASSERT_TRUE(other.start("\\\\.\\PhysicalDrive1", 100));
        before = ReadBytes(card_, 0, 1 << 20);
        EXPECT_EQ(make({kLabel, image, false, std::nullopt}), Texts{"nonexistence disk or disk error！"});
        EXPECT_EQ(ReadBytes(card_, 0, 1 << 20), before);
    }
    EXPECT_EQ(make({kLabel, image, false, std::nullopt}), Texts{"Success！"});
}

// Within one Make the card's number names the image it read: another card
// put in its place between the read of sector 0 and the write is not
// written, and the failed open's message follows. The next Make writes the
// card that is there then.
TEST_F(MakeTest, ACardReplacedWithinOneMakeIsNotWritten)
{
    struct Row {
        const char* what;
        std::function<void(const std::string& card, const std::string& other)> replace;
    };
    const Row rows[] = {
        {"another image renamed over the card's",
         [](const std::string& card, const std::string& other) { std::rename(other.c_str(), card.c_str()); }},
        {"machine.ini rewritten to name another image",
         [&](const std::string&, const std::string&) {
             std::ofstream(sandbox_.path("machine.ini"))
                 << "[system]\nroot = c\ndevice = 0\n[disk 1]\nimage = other.img\nremovable = yes\n";
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        describeMachine(16 * kMiB);
        const std::string other = sandbox_.image("other.img", 16 * kMiB);
        sandbox_.partition("other.img", "label: dos\nstart=4096, type=c\n");
        const std::string otherBefore = ReadBytes(other, 0, 1 << 20);
        const std::string bytes = RandomBytes(4096, 9);
        const std::string image = writeImage("boot.bin", bytes);
        MakeRun run{kLabel, image, false, std::nullopt};
        run.beforeMake = [&] {
            kv::storage::fault::beforeCreateFile(2, [&] { row.replace(card_, other); });
        };
        EXPECT_EQ(make(run), Texts{"nonexistence disk or disk error！"});
        kv::machine::Disk now;
        ASSERT_TRUE(kv::machine::findDisk(1, &now));
        EXPECT_EQ(ReadBytes(now.device, 0, 1 << 20), otherBefore);

        EXPECT_EQ(make({kLabel, image, false, std::nullopt}), Texts{"Success！"});
        EXPECT_EQ(ReadBytes(now.device, 0, 446), bytes.substr(0, 446));
        EXPECT_EQ(ReadBytes(now.device, 446, 66), otherBefore.substr(446, 66));
    }
}

const std::string kTooLarge =
    "The boot image is too large: at most 4294966782 bytes can be written to a card.";
const std::string kPartitionFinished = "Partition has been finished，start to format the disk!";

// After "Yes": the card holds the new table, a formatted partition and no image.
void ExpectFormattedWithoutImage(const std::string& card)
{
    EXPECT_EQ(ReadBytes(card, 0, 440), std::string(440, '\0'));
    std::string table = kv::test::Run({"sfdisk", "-d", card}).out;
    EXPECT_NE(table.find("start=       32130, size=       96390, type=b, bootable"),
              std::string::npos) << table;
    EXPECT_EQ(kv::test::Run({"mdir", "-i", card + "@@" + std::to_string(32130 * 512), "::/"}).exitCode, 0);
}

// The image is opened when Make comes to write it, after the format when "Yes"
// is ticked: what is no regular file then, or is gone, ends Make in the file
// error box at that point. An image too large for any card is refused by its
// name before the card is touched.
TEST_F(MakeTest, ImagesThatCannotBeWrittenEndMakeWhereTheyAreFound)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const std::string* message;  // null: the file error box, which names the file
    } cases[] = {
        {"fifo.bin", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, nullptr},
        {"zero.bin", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }, nullptr},
        {"null.bin", [](const std::string& p) { ASSERT_EQ(symlink("/dev/null", p.c_str()), 0); }, nullptr},
        {"folder.bin", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }, nullptr},
        {"gone.bin", [](const std::string&) {}, nullptr},
        // Its low 32 bits say 1,000 bytes.
        {"huge.bin", [&](const std::string&) { sandbox_.image("huge.bin", (4ULL << 30) + 1000); }, &kTooLarge},
        {"limit.bin", [&](const std::string&) { sandbox_.image("limit.bin", 4294966783ULL); }, &kTooLarge},
    };
    for (const Case& c : cases) {
        for (bool partition : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (partition ? " with Yes" : ""));
            describeMachine(64 * kMiB);
            std::string before = copyOfCard();
            std::string image = sandbox_.path(c.name);
            // Picked as a plain file, then swapped for something else.
            MakeRun run{kLabel, writeImage(c.name, "abc"), partition, FormatAction::kCompleteQuick};
            run.beforeMake = [&] {
                std::remove(image.c_str());
                c.make(image);
            };
            Texts boxes = make(run);
            ASSERT_FALSE(boxes.empty());
            if (c.message)
                EXPECT_EQ(boxes.back(), *c.message);
            else
                EXPECT_NE(boxes.back().find(c.name), std::string::npos) << boxes.back();
            if (partition && !c.message) {
                EXPECT_EQ(boxes, (Texts{kPartitionFinished, boxes.back()}));
                EXPECT_TRUE(formatReport_ && formatReport_->completed);
                ExpectFormattedWithoutImage(card_);
            } else {
                EXPECT_EQ(boxes.size(), 1u);
                EXPECT_FALSE(formatReport_ && formatReport_->sawDialog);
                EXPECT_TRUE(kv::test::sameFiles(card_, before));
            }
            std::remove(image.c_str());
        }
    }
}

// With "Yes" the image is opened after the format: the file as it stands then
// is written whole, whatever happened to it while the format dialog was open.
TEST_F(MakeTest, ImageChangedWhileTheFormatDialogIsOpenIsWrittenAsItStandsAfterTheFormat)
{
    const std::string first = RandomBytes(3000, 11);
    const std::string longer = RandomBytes(5000, 12);
    const std::string other = RandomBytes(2500, 13);
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
        std::string written;  // empty: refused as too large
    } cases[] = {
        {"rewritten in place with a longer build",
         [&](const std::string& p) { std::ofstream(p, std::ios::binary | std::ios::trunc) << longer; }, longer},
        {"replaced by rename",
         [&](const std::string& p) { ASSERT_EQ(rename(writeImage("other.bin", other).c_str(), p.c_str()), 0); },
         other},
        {"shrunk in place", [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 100), 0); },
         first.substr(0, 100)},
        {"grown past what a card can take",
         [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 0xFFFFFFFFLL), 0); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        describeMachine(64 * kMiB);
        MakeRun run{kLabel, writeImage("boot.bin", first), true, FormatAction::kCompleteQuick};
        run.whenFormatDialogOpens = [&] { c.change(run.image); };
        Texts boxes = make(run);
        ASSERT_TRUE(formatReport_ && formatReport_->completed);
        if (c.written.empty()) {
            EXPECT_EQ(boxes, (Texts{kPartitionFinished, kTooLarge}));
            ExpectFormattedWithoutImage(card_);
            continue;
        }
        EXPECT_EQ(boxes, (Texts{kPartitionFinished, "Success！"}));
        size_t sectors = ((c.written.size() + 1) >> 9) + 1;
        std::string expected = c.written + std::string(sectors * 512 - c.written.size(), '\0');
        expected.replace(446, 66, ReadBytes(card_, 446, 66));
        EXPECT_TRUE(ReadBytes(card_, 0, sectors * 512) == expected);
        // The bytes kept at 446 are the new table's.
        std::string table = kv::test::Run({"sfdisk", "-d", card_}).out;
        EXPECT_NE(table.find("start=       32130, size=       96390, type=b, bootable"),
                  std::string::npos) << table;
    }
}

// A file that reads short of the length measured on its open, as one shrunk
// after Make opened it does, is a file error and nothing is written. A sysfs
// file is such a file: it measures 4096 bytes and holds a few.
TEST_F(MakeTest, ImageThatEndsBeforeItsMeasuredLengthIsAFileError)
{
    const char* shortFile = "/sys/devices/system/cpu/online";
    struct stat st {};
    if (stat(shortFile, &st) != 0 || !S_ISREG(st.st_mode) ||
        uint64_t(st.st_size) <= kv::test::ReadFile(shortFile).size())
        GTEST_SKIP() << shortFile << " does not read short of its length here";
    describeMachine(16 * kMiB);
    std::string before = copyOfCard();
    std::string image = sandbox_.path("short.bin");
    MakeRun run{kLabel, writeImage("short.bin", "abc"), false, std::nullopt};
    run.beforeMake = [&] {
        std::remove(image.c_str());
        ASSERT_EQ(symlink(shortFile, image.c_str()), 0);
    };
    Texts boxes = make(run);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("short.bin"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("The end of the file was reached"), std::string::npos) << boxes[0];
    EXPECT_TRUE(kv::test::sameFiles(card_, before));
}

// A disk refuses a write that runs past its end before any byte moves: an
// image longer than the card leaves the card as it was, and Make says why.
TEST_F(MakeTest, ImageLargerThanTheCardLeavesTheCardUntouched)
{
    describeMachine(16 * kMiB);
    std::string before = copyOfCard();
    std::string image = writeImage("big.bin", RandomBytes(17 * kMiB, 17));
    EXPECT_EQ(make({kLabel, image, false, std::nullopt}),
              Texts{"Writing the card failed: the image is larger than the card. Nothing has been written."});
    EXPECT_TRUE(kv::test::sameFiles(card_, before));
}

}  // namespace
