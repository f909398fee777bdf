// Repartitioning a card: the layout it writes, the order of its requests,
// and each failure with its line, its box and its result.
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "app/OrvaldeMakerDlg.h"
#include "platform/storage/fault.h"
#include "support/operator.h"
#include "support/sandbox.h"

namespace {

using kv::test::Operator;
using kv::test::ReadBytes;
using kv::test::Sandbox;
namespace fault = kv::storage::fault;
using Texts = std::vector<std::string>;

// One cylinder of 255 tracks of 63 sectors of 512 bytes: 8,225,280 bytes, or 16,065 sectors.
const uint64_t kCylinder = 255 * 63 * 512;

// The worked example: 966 whole cylinders and 5,050 sectors behind them.
const uint64_t kExampleBytes = 966 * kCylinder + 5050 * 512;

// Holds what one partitioning left behind: PartitionDisk's return value, the texts of the boxes
// shown, and all it wrote to standard error.
struct Outcome {
    int result = 0;
    Texts boxes;
    std::string errors;
};

// Counts the opens in the fault log that succeeded, so a test can match them against the closes.
int SuccessfulOpens()
{
    int opens = 0;
    for (const fault::Event& event : fault::log())
        opens += event.kind == fault::Kind::Open && event.ok;
    return opens;
}

// Partitions on a started main dialog; the faults apply from then on.
Outcome Partition(const char* diskNumber, const std::function<void()>& inject = [] {})
{
    Outcome outcome;
    Operator op;
    op.runMainDialog([&](CKavrinoDlg& dlg) {
        // Clearing once the dialog is up, and before the faults are set, leaves in the log only
        // what PartitionDisk does.
        fault::clear();
        inject();
        testing::internal::CaptureStderr();
        outcome.result = dlg.PartitionDisk(diskNumber);
        outcome.errors = testing::internal::GetCapturedStderr();
    });
    outcome.boxes = op.texts();
    return outcome;
}

class PartitionTest : public testing::Test {
protected:
    void SetUp() override
    {
        fault::clear();
        sandbox_.folder("c");
        // A card of 966 cylinders plus 5,050 sectors, which is more than 4 GiB.
        card_ = sandbox_.image("card.img", kExampleBytes);
        // Something in sector 0 and in the first cylinders that must go or stay.
        kv::test::WriteBytes(card_, 0, std::string(512, '\x5A'));
        sandbox_.describe("[system]\nroot = c\ndevice = 0\n[disk 1]\nimage = card.img\nremovable = yes\n");
        ASSERT_EQ(chdir(sandbox_.folder("work").c_str()), 0);
    }
    void TearDown() override { fault::clear(); }

    Sandbox sandbox_;
    std::string card_;
};

TEST_F(PartitionTest, WorkedExampleOfMoreThanFourGiB)
{
    Outcome outcome = Partition("1");
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.boxes, Texts{});
    EXPECT_EQ(outcome.errors, "");

    std::string table = kv::test::Run({"sfdisk", "-d", card_}).out;
    EXPECT_NE(table.find("label-id: 0xf0ccf0cc"), std::string::npos) << table;
    // Traced: the card has 966 × 16,065 + 5,050 = 15,523,840 sectors. The partition starts after
    // two cylinders, at 32,130, and its 15,486,660 sectors are 964 whole cylinders ending at
    // 15,518,790. The 5,050 sectors past the last whole cylinder stay outside it.
    EXPECT_NE(table.find("start=       32130, size=    15486660, type=b, bootable"),
              std::string::npos) << table;
    EXPECT_EQ(kv::test::Run({"fdisk", "-l", card_}).exitCode, 0);
    // Sector 0 was cleared before the disk was initialised: no old boot code.
    EXPECT_EQ(ReadBytes(card_, 0, 440), std::string(440, '\0'));
    // Sector 0 ends with the 55 AA signature of a written partition table.
    EXPECT_EQ(ReadBytes(card_, 510, 2), "\x55\xAA");
}

TEST_F(PartitionTest, RequestsGoInOrder)
{
    ASSERT_EQ(Partition("1").result, 0);
    // Exactly these five controls in this order. UPDATE_PROPERTIES comes twice: once after the
    // disk is created and once after the layout is set.
    EXPECT_EQ(fault::controls(),
              (std::vector<DWORD>{IOCTL_DISK_CREATE_DISK, IOCTL_DISK_UPDATE_PROPERTIES,
                                  IOCTL_DISK_GET_DRIVE_GEOMETRY, IOCTL_DISK_SET_DRIVE_LAYOUT_EX,
                                  IOCTL_DISK_UPDATE_PROPERTIES}));
    // The single write is the clearing of sector 0, so the table reaches the card through the
    // controls, not through a plain write.
    EXPECT_EQ(fault::count(fault::Kind::Write), 1);
}

TEST_F(PartitionTest, EachFailureReportsItsStep)
{
    // Each case fails one step. The line names the control with its error code, and the box names
    // the step. For UPDATE_PROPERTIES, the last argument, 1 or 2, picks which of the two refreshes
    // fails.
    struct Case {
        const char* name;
        std::function<void()> inject;
        const char* line;
        const char* box;
    } cases[] = {
        {"create", [] { fault::failControl(IOCTL_DISK_CREATE_DISK, ERROR_INVALID_FUNCTION); },
         "IOCTL_DISK_CREATE_DISK Error: 1\n", "error3"},
        {"first refresh", [] { fault::failControl(IOCTL_DISK_UPDATE_PROPERTIES, ERROR_NOT_READY, 1); },
         "IOCTL_DISK_UPDATE_PROPERTIES Error: 21\n", "error4"},
        {"geometry", [] { fault::failControl(IOCTL_DISK_GET_DRIVE_GEOMETRY, ERROR_NOT_READY); }, "",
         "disk parameter error"},
        {"layout", [] { fault::failControl(IOCTL_DISK_SET_DRIVE_LAYOUT_EX, ERROR_INVALID_PARAMETER); },
         "IOCTL_DISK_SET_DRIVE_LAYOUT_EX Error: 87\n", "error7"},
        {"second refresh", [] { fault::failControl(IOCTL_DISK_UPDATE_PROPERTIES, ERROR_BUSY, 2); },
         "IOCTL_DISK_UPDATE_PROPERTIES Error: 170\n", "error8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sector 0 is filled again before each case, so the zero check is about this case's
        // clearing.
        kv::test::WriteBytes(card_, 0, std::string(512, '\x5A'));
        Outcome outcome = Partition("1", c.inject);
        // Every case here gives -1. The geometry failure prints no line, only its box.
        EXPECT_EQ(outcome.result, -1);
        EXPECT_EQ(outcome.boxes, Texts{c.box});
        EXPECT_EQ(outcome.errors, c.line);
        // Sector 0 stays cleared; nothing restores it.
        EXPECT_EQ(ReadBytes(card_, 0, 440), std::string(440, '\0'));
        // Every handle that opened was closed, whichever step failed.
        EXPECT_EQ(fault::count(fault::Kind::Close), SuccessfulOpens());
    }
}

TEST_F(PartitionTest, DiskThatDoesNotOpen)
{
    // No disk 7 is described, so the open fails with error 2 (ERROR_FILE_NOT_FOUND) and nothing is
    // written.
    Outcome outcome = Partition("7");
    EXPECT_EQ(outcome.result, -1);
    EXPECT_EQ(outcome.boxes, Texts{"disk error"});
    EXPECT_EQ(outcome.errors, "CreateFile() Error: 2\n");
    EXPECT_EQ(fault::count(fault::Kind::Write), 0);
}

TEST_F(PartitionTest, FailedClearingOfSectorZeroGoesUnnoticed)
{
    // The first write, the clearing of sector 0, fails, yet PartitionDisk returns 0 and shows no
    // box.
    Outcome outcome = Partition("1", [] { fault::failWrite(1, ERROR_WRITE_FAULT); });
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.boxes, Texts{});
    // The fault fired: the only write, the clearing, failed.
    std::vector<fault::Event> writes;
    for (const fault::Event& event : fault::log())
        if (event.kind == fault::Kind::Write)
            writes.push_back(event);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_FALSE(writes[0].ok);
}

TEST_F(PartitionTest, TwoCylinderCardGetsAnEmptyPartitionRefused)
{
    // Replaces the card with one of exactly two cylinders. A partition starting at sector 32,130
    // would hold no sectors, and the layout control refuses it with error 87.
    sandbox_.image("card.img", 2 * kCylinder);
    Outcome outcome = Partition("1");
    EXPECT_EQ(outcome.result, -1);
    EXPECT_EQ(outcome.boxes, Texts{"error7"});
    EXPECT_EQ(outcome.errors, "IOCTL_DISK_SET_DRIVE_LAYOUT_EX Error: 87\n");
}

}  // namespace
