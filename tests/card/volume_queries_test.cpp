// Which volume is a disk's card: the lookup over a sandbox machine's drives.
#include <gtest/gtest.h>

#include "card/VolumeQueries.h"
#include "support/sandbox.h"

namespace {

using kv::test::Sandbox;

const uint64_t kMiB = 1024 * 1024;

// Disk 1: a removable card with two partitions (D: and E:).
// Disk 2: a fixed disk with one partition (F:).
const char* const kTwoDisks = R"(
[system]
root = c
device = 0
[disk 1]
image = card.img
removable = yes
[disk 2]
image = fixed.img
removable = no
)";

// Disk 1 is a card with two partitions: 40,960 sectors from sector 2,048, then the rest from
// 43,008. Disk 2 is fixed, with one partition. Extra drive sections go after both disks.
void MakeTwoDisks(Sandbox& sandbox, const std::string& extraDrives = "")
{
    sandbox.folder("c");
    sandbox.image("card.img", 64 * kMiB);
    sandbox.partition("card.img", "label: dos\nstart=2048, size=40960, type=c\nstart=43008, type=b\n");
    sandbox.image("fixed.img", 64 * kMiB);
    sandbox.partition("fixed.img", "label: dos\nstart=2048, type=c\n");
    sandbox.describe(std::string(kTwoDisks) + extraDrives);
}

TEST(CardDriveIndex, LowestRemovableVolumeOfTheDisk)
{
    Sandbox sandbox;
    MakeTwoDisks(sandbox);
    // The card's two volumes both map to disk 1, and the fixed one maps to disk 2.
    EXPECT_EQ(GetPhysicalDriveNumber('D'), 1);
    EXPECT_EQ(GetPhysicalDriveNumber('E'), 1);
    EXPECT_EQ(GetPhysicalDriveNumber('F'), 2);
    // The index counts from A, so D gives 3, the lower of the card's two letters. 32 lies outside
    // the letters' range and means no card volume was found on that disk.
    EXPECT_EQ(GetCardDriveIndex(1), 'D' - 'A');
    // Fixed volumes are passed over: the fixed disk has no card volume.
    EXPECT_EQ(GetCardDriveIndex(2), 32);
    // No volume lies on a disk that does not exist.
    EXPECT_EQ(GetCardDriveIndex(9), 32);
}

TEST(CardDriveIndex, FolderDrivesQualifyByTypeAndDeviceNumber)
{
    struct Case {
        const char* type;
        int expected;
    } cases[] = {
        {"remote", 'R' - 'A'}, {"ramdisk", 'R' - 'A'}, {"removable", 'R' - 'A'},
        {"fixed", 32},         {"cdrom", 32},          {"unknown", 32},
    };
    // A folder drive on device 2 counts as the disk's card volume when it is remote, ramdisk or
    // removable. Fixed, cdrom and unknown do not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Sandbox sandbox;
        sandbox.folder("c");
        sandbox.folder("r");
        sandbox.image("fixed.img", 16 * kMiB);
        sandbox.describe(std::string("[system]\nroot = c\ndevice = 0\n[disk 2]\nimage = fixed.img\n"
                                     "[drive R]\nroot = r\ndevice = 2\ntype = ") +
                         c.type + "\n");
        EXPECT_EQ(GetCardDriveIndex(2), c.expected);
    }
}

TEST(CardDriveIndex, NoDrivesAtAll)
{
    Sandbox sandbox;
    sandbox.image("card.img", 16 * kMiB);
    sandbox.describe("[disk 1]\nimage = card.img\nremovable = yes\n");
    testing::internal::CaptureStderr();
    // With no drives described at all, the lookup gives -1 rather than 32 and prints nothing.
    EXPECT_EQ(GetCardDriveIndex(1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(CardDriveIndex, VolumeThatDoesNotOpenIsReportedAtEveryLookup)
{
    Sandbox sandbox;
    sandbox.folder("r");
    MakeTwoDisks(sandbox, "[drive R]\ntype = removable\nroot = r\ndevice = 1\nopens = no\n");
    // Drive R on disk 1 cannot be opened. At each of the two calls it is skipped with error 5
    // (ERROR_ACCESS_DENIED) printed, and D still answers.
    for (int call = 0; call < 2; ++call) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(GetCardDriveIndex(1), 'D' - 'A');
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "CreateFile() Error: 5\n");
    }
    testing::internal::CaptureStderr();
    // A letter that is not described gives -1 and prints error 2.
    EXPECT_EQ(GetPhysicalDriveNumber('Q'), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "CreateFile() Error: 2\n");
}

TEST(CardDriveIndex, VolumeWithoutDeviceNumberMatchesNoDisk)
{
    Sandbox sandbox;
    sandbox.folder("r");
    MakeTwoDisks(sandbox, "[drive R]\ntype = remote\nroot = r\n");
    testing::internal::CaptureStderr();
    // A drive with no device line has no device number. The query fails with error 1 and the drive
    // maps to no disk.
    EXPECT_EQ(GetPhysicalDriveNumber('R'), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "IOCTL_STORAGE_GET_DEVICE_NUMBER Error: 1\n");
}

TEST(DiskGeometry, InvalidHandleIsRefusedWithoutTouchingTheRecord)
{
    DISK_GEOMETRY geometry;
    // The record is filled with 0xAB first, so an unchanged first byte shows that the call wrote
    // nothing into it.
    memset(&geometry, 0xAB, sizeof(geometry));
    EXPECT_FALSE(GetDiskGeometry(INVALID_HANDLE_VALUE, &geometry));
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&geometry)[0], 0xAB);
}

TEST(DiskGeometry, SynthesisedFromTheDiskSize)
{
    Sandbox sandbox;
    MakeTwoDisks(sandbox);
    HANDLE disk = CreateFileA("\\\\.\\PhysicalDrive1", GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(disk, INVALID_HANDLE_VALUE);
    DISK_GEOMETRY geometry;
    ASSERT_TRUE(GetDiskGeometry(disk, &geometry));
    // 64 MiB is 67,108,864 bytes. Divided by 8,225,280 bytes per cylinder that is 8.16, so the
    // geometry reports 8 whole cylinders.
    EXPECT_EQ(geometry.Cylinders.QuadPart, static_cast<LONGLONG>(64 * kMiB / 8225280));
    EXPECT_EQ(geometry.TracksPerCylinder, 255u);
    EXPECT_EQ(geometry.SectorsPerTrack, 63u);
    EXPECT_EQ(geometry.BytesPerSector, 512u);
    CloseHandle(disk);
}

}  // namespace
