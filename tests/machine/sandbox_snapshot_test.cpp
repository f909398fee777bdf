// The sandbox machine answers from one reading, yet a partition table or a
// machine.ini written by any process is seen by the very next query of every
// process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/machine/machine.h"
#include "platform/storage/storage.h"
#include "support/sandbox.h"

using kv::test::Sandbox;

namespace {

constexpr uint64_t kDiskBytes = 64ull << 20;
constexpr uint32_t kDriveD = 1u << ('D' - 'A');

BOOL control(HANDLE h, DWORD code, void* in = nullptr, DWORD inSize = 0)
{
    DWORD returned = 0;
    return DeviceIoControl(h, code, in, inSize, nullptr, 0, &returned, nullptr);
}

// Through the program's own control codes: one FAT32 partition from 1 MiB
// on, or (with `partition` false) an empty table.
bool writeTable(int disk, bool partition)
{
    const std::string path = "\\\\.\\PhysicalDrive" + std::to_string(disk);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CREATE_DISK create{};
    create.PartitionStyle = PARTITION_STYLE_MBR;
    create.Mbr.Signature = 0x1234;
    bool ok = control(h, IOCTL_DISK_CREATE_DISK, &create, sizeof create);
    if (ok && partition) {
        DRIVE_LAYOUT_INFORMATION_EX layout;
        std::memset(&layout, 0, sizeof layout);
        layout.PartitionStyle = PARTITION_STYLE_MBR;
        layout.PartitionCount = 4;
        layout.Mbr.Signature = 0x1234;
        PARTITION_INFORMATION_EX& p = layout.PartitionEntry[0];
        p.StartingOffset.QuadPart = 1 << 20;
        p.PartitionLength.QuadPart = LONGLONG(kDiskBytes - (1 << 20));
        p.PartitionNumber = 1;
        p.Mbr.PartitionType = PARTITION_FAT32;
        for (auto& entry : layout.PartitionEntry)
            entry.RewritePartition = TRUE;
        ok = control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, &layout, sizeof layout);
    }
    ok = ok && control(h, IOCTL_DISK_UPDATE_PROPERTIES);
    CloseHandle(h);
    return ok;
}

bool hasDriveD() { return GetLogicalDrives() & kDriveD; }

// A child process that has read the machine before the parent's write and
// asks again after it; its exit code says what it saw the second time.
class Observer {
public:
    Observer()
    {
        if (::pipe(toChild_) != 0 || ::pipe(toParent_) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const bool before = hasDriveD();
            char c = before ? 'y' : 'n';
            (void)!::write(toParent_[1], &c, 1);
            (void)!::read(toChild_[0], &c, 1);
            ::_exit(hasDriveD() ? 10 : 20);
        }
    }
    // What the child saw at first.
    char first()
    {
        char c = 0;
        return ::read(toParent_[0], &c, 1) == 1 ? c : 0;
    }
    // Lets the child look again; true when it then saw drive D:.
    bool sawDriveD()
    {
        (void)!::write(toChild_[1], "g", 1);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 10;
    }
    ~Observer()
    {
        for (int fd : {toChild_[0], toChild_[1], toParent_[0], toParent_[1]})
            ::close(fd);
    }

private:
    int toChild_[2] = {-1, -1};
    int toParent_[2] = {-1, -1};
    pid_t pid_ = -1;
};

class Snapshot : public testing::Test {
protected:
    void SetUp() override
    {
        sandbox_.folder("c");
        sandbox_.image("card1.img", kDiskBytes);
        sandbox_.describe("[system]\nroot = c\n[disk 1]\nimage = card1.img\nremovable = yes\n");
    }
    Sandbox sandbox_;
};

}  // namespace

// Tables written and cleared back to back, within one tick of the file
// clock: each is seen by the next query.
TEST_F(Snapshot, EveryTableThisProcessWritesShowsAtOnce)
{
    ASSERT_FALSE(hasDriveD());
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(writeTable(1, true));
        EXPECT_TRUE(hasDriveD()) << round;
        EXPECT_EQ(GetDriveTypeA("D:\\"), UINT(DRIVE_REMOVABLE)) << round;
        ASSERT_TRUE(writeTable(1, false));
        EXPECT_FALSE(hasDriveD()) << round;
    }
}

TEST_F(Snapshot, TableWrittenHereShowsInAProcessThatHadReadTheMachine)
{
    Observer other;
    ASSERT_EQ(other.first(), 'n');
    ASSERT_TRUE(writeTable(1, true));
    EXPECT_TRUE(other.sawDriveD());
}

// The writer is a child forked after this process read the machine, and
// reads it again itself: what it sees must not be taken from this process.
TEST_F(Snapshot, TableWrittenByAnotherProcessShowsHereAtOnce)
{
    ASSERT_FALSE(hasDriveD());
    const pid_t writer = ::fork();
    if (writer == 0)
        ::_exit(writeTable(1, true) && hasDriveD() ? 0 : 1);
    int status = 0;
    ::waitpid(writer, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(hasDriveD());
    // And a table written by a standard tool, not through the program.
    kv::test::WriteBytes(sandbox_.path("card1.img"), 510, std::string(2, '\0'));
    EXPECT_FALSE(hasDriveD());
    sandbox_.partition("card1.img", "label: dos\nstart=2048, type=c\n");
    EXPECT_TRUE(hasDriveD());
}

TEST_F(Snapshot, ChangedMachineIniIsSeenAtOnce)
{
    kv::machine::Disk disk;
    ASSERT_TRUE(kv::machine::findDisk(1, &disk));
    EXPECT_FALSE(kv::machine::findDisk(2, &disk));
    sandbox_.image("card2.img", kDiskBytes);
    const std::string two = "[system]\nroot = c\n[disk 1]\nimage = card1.img\n[disk 2]\nimage = card2.img\n";
    for (int round = 0; round < 3; ++round) {
        // Rewritten in place, not through describe(), so the machine stays as it is.
        std::FILE* ini = std::fopen(sandbox_.path("machine.ini").c_str(), "w");
        ASSERT_NE(ini, nullptr);
        std::fputs(round % 2 ? "[system]\nroot = c\n[disk 1]\nimage = card1.img\n" : two.c_str(), ini);
        std::fclose(ini);
        EXPECT_EQ(kv::machine::findDisk(2, &disk), round % 2 == 0) << round;
    }
    ASSERT_TRUE(kv::machine::findDisk(2, &disk));
    EXPECT_FALSE(disk.removable);
    EXPECT_EQ(disk.sizeBytes, kDiskBytes);
}

// An image that grows, shrinks or appears changes the disk at once.
TEST_F(Snapshot, ImageSizeAndPresenceAreSeenAtOnce)
{
    kv::machine::Disk disk;
    ASSERT_TRUE(kv::machine::findDisk(1, &disk));
    ASSERT_EQ(disk.sizeBytes, kDiskBytes);
    ASSERT_EQ(::truncate(sandbox_.path("card1.img").c_str(), 2 * kDiskBytes), 0);
    ASSERT_TRUE(kv::machine::findDisk(1, &disk));
    EXPECT_EQ(disk.sizeBytes, 2 * kDiskBytes);
    ASSERT_EQ(::unlink(sandbox_.path("card1.img").c_str()), 0);
    ASSERT_TRUE(kv::machine::findDisk(1, &disk));
    EXPECT_FALSE(disk.hasMedium);
    sandbox_.image("card1.img", kDiskBytes);
    ASSERT_TRUE(kv::machine::findDisk(1, &disk));
    EXPECT_TRUE(disk.hasMedium);
}
