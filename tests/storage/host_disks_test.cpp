// The host machine's protections on real loop devices (skipped where they
// cannot be attached): what the system holds is neither offered nor opened
// for writing.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "platform/machine/command.h"
#include "platform/machine/machine.h"
#include "storage/storage_fixture.h"

using namespace kv::test;

namespace {

HANDLE openDisk(const TestDisk& disk, DWORD access)
{
    return CreateFileA(disk.path().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       0, nullptr);
}

bool listed(const TestDisk& disk)
{
    kv::machine::Disk found;
    return kv::machine::findDisk(disk.number(), &found) && found.device == disk.loopDevice();
}

// Runs its step when the test ends, however it ends.
struct Undo {
    std::function<void()> run;
    ~Undo() { run(); }
};

// A holder that the machine's own checks do not see (here another program's
// exclusive open, as a partitioner or mkfs takes): the kernel refuses the
// write open, which the handle's first write reports as a sharing
// violation; reading still works.
TEST(HostDisks, KernelRefusesAWriteOpenOfAHeldDevice)
{
    TestDisk disk;
    std::string why;
    if (!disk.make(Target::Loop, 8ull << 20, false, &why))
        GTEST_SKIP() << why;
    const int holder = ::open(disk.loopDevice().c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    std::vector<char> sector(512, 'h');
    DWORD done = 0;
    HANDLE writer = openDisk(disk, GENERIC_WRITE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(WriteFile(writer, sector.data(), 512, &done, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    CloseHandle(writer);
    HANDLE reader = openDisk(disk, GENERIC_READ);
    EXPECT_TRUE(ReadFile(reader, sector.data(), 512, &done, nullptr));
    CloseHandle(reader);
    ::close(holder);
    EXPECT_EQ(readBytes(disk.image(), 0, 512), std::vector<uint8_t>(512, 0));

    // Our own handles share as the platform allows, though the first holds
    // the device exclusively.
    HANDLE first = openDisk(disk, GENERIC_READ | GENERIC_WRITE);
    ASSERT_TRUE(WriteFile(first, sector.data(), 512, &done, nullptr)) << GetLastError();
    HANDLE second = openDisk(disk, GENERIC_READ | GENERIC_WRITE);
    EXPECT_TRUE(WriteFile(second, sector.data(), 512, &done, nullptr)) << GetLastError();
    CloseHandle(second);
    CloseHandle(first);
}

// Active swap on a disk, or a file system mounted outside the media folders
// on a fixed disk, makes it a system disk: no number names it while it lasts.
TEST(HostDisks, SwapOrAFixedMountMakesASystemDisk)
{
    struct Use {
        const char* name;
        std::vector<std::vector<std::string>> start, stop;
    };
    TestDisk disk;
    std::string why;
    if (!disk.make(Target::Loop, 32ull << 20, false, &why))
        GTEST_SKIP() << why;
    const std::string loop = disk.loopDevice();
    const std::string point = disk.folder() + "/mnt";
    const Use uses[] = {
        {"swap", {{"mkswap", loop}, {"swapon", loop}}, {{"swapoff", loop}}},
        {"mount", {{"mkfs.ext4", "-q", "-F", loop}, {"mkdir", "-p", point}, {"mount", loop, point}}, {{"umount", point}}},
    };
    for (const Use& use : uses) {
        SCOPED_TRACE(use.name);
        ASSERT_TRUE(listed(disk));
        bool started = true;
        for (const auto& args : use.start)
            started = started && capture(args).status == 0;
        if (started) {
            EXPECT_FALSE(listed(disk));
            EXPECT_EQ(openDisk(disk, GENERIC_READ | GENERIC_WRITE), INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
        }
        for (const auto& args : use.stop)
            capture(args);
        if (!started)
            GTEST_SKIP() << use.name << " is not allowed here";
    }
}

// A disk below a stack: its file system (mounted where the desktop mounts
// media) holds the file behind a second loop device, which is mounted
// elsewhere. Both are then system disks.
TEST(HostDisks, ADiskBelowAStackIsASystemDisk)
{
    TestDisk disk;
    std::string why;
    if (!disk.make(Target::Loop, 64ull << 20, false, &why))
        GTEST_SKIP() << why;
    std::string media = "/media/kavrino-test-XXXXXX";
    if (!::mkdtemp(media.data()))
        GTEST_SKIP() << "no folder for media mounts here";
    const std::string point = disk.folder() + "/mnt";
    ExtraLoop upper;
    Undo undo{[&] {
        capture({"umount", point});
        upper.detach();
        capture({"umount", media});
        ::rmdir(media.c_str());
    }};
    ASSERT_EQ(capture({"mkfs.ext4", "-q", "-F", disk.loopDevice()}).status, 0);
    if (capture({"mount", disk.loopDevice(), media}).status != 0)
        GTEST_SKIP() << "cannot mount a file system here";
    EXPECT_TRUE(listed(disk));  // a card whose volume the desktop mounted
    capture({"truncate", "-s", "16M", media + "/inner.img"});
    ASSERT_TRUE(upper.attach(media + "/inner.img"));
    capture({"mkfs.ext4", "-q", "-F", upper.device()});
    capture({"mkdir", "-p", point});
    ASSERT_EQ(capture({"mount", upper.device(), point}).status, 0);
    EXPECT_FALSE(listed(disk));
    for (const kv::machine::Disk& d : kv::machine::current().disks())
        EXPECT_NE(d.device, upper.device());
}

// A loop device over the disk's own node, mounted outside the media
// folders, makes the disk below it a system disk.
TEST(HostDisks, ALoopDeviceOverTheDiskMakesItASystemDisk)
{
    TestDisk disk;
    std::string why;
    if (!disk.make(Target::Loop, 32ull << 20, false, &why))
        GTEST_SKIP() << why;
    const std::string point = disk.folder() + "/mnt";
    ExtraLoop upper;
    Undo undo{[&] {
        capture({"umount", point});
        upper.detach();
    }};
    ASSERT_TRUE(upper.attach(disk.loopDevice()));
    ASSERT_EQ(capture({"mkfs.ext4", "-q", "-F", upper.device()}).status, 0);
    capture({"mkdir", "-p", point});
    if (capture({"mount", upper.device(), point}).status != 0)
        GTEST_SKIP() << "cannot mount a file system here";
    EXPECT_FALSE(listed(disk));
    EXPECT_EQ(openDisk(disk, GENERIC_READ | GENERIC_WRITE), INVALID_HANDLE_VALUE);
}

// Something mounted over the card's mounted volume is not the card's to let
// go: the table change is refused and that mount stays.
TEST(HostDisks, AMountOverTheCardsVolumeIsNotUnmounted)
{
    TestDisk disk;
    std::string why;
    if (!disk.make(Target::Loop, 32ull << 20, false, &why))
        GTEST_SKIP() << why;
    std::string point = "/media/kavrino-test-XXXXXX";
    if (!::mkdtemp(point.data()))
        GTEST_SKIP() << "no folder for media mounts here";
    Undo undo{[&] {
        capture({"umount", point});
        capture({"umount", point});
        ::rmdir(point.c_str());
    }};
    ASSERT_EQ(capture({"mkfs.ext4", "-q", "-F", disk.loopDevice()}).status, 0);
    if (capture({"mount", disk.loopDevice(), point}).status != 0 ||
        capture({"mount", "-t", "tmpfs", "kavrino-test", point}).status != 0)
        GTEST_SKIP() << "cannot mount a file system here";
    capture({"touch", point + "/over"});
    HANDLE h = openDisk(disk, GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    CREATE_DISK create{};
    create.PartitionStyle = PARTITION_STYLE_MBR;
    DWORD returned = 0;
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_DISK_CREATE_DISK, &create, sizeof create, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY));
    CloseHandle(h);
    EXPECT_EQ(::access((point + "/over").c_str(), F_OK), 0);
}

// A card swapped in the same reader between the read of sector 0 and the
// write, within one command (the loop device re-attached to another file):
// the write does not open, and the new medium is not touched. The next
// command writes what the number names then.
TEST(HostDisks, AMediumSwappedWithinACommandIsNotWritten)
{
    TestDisk disk;
    std::string why;
    if (!disk.make(Target::Loop, 8ull << 20, false, &why))
        GTEST_SKIP() << why;
    const std::string other = disk.folder() + "/other.img";
    ASSERT_EQ(capture({"truncate", "-s", "8M", other}).status, 0);
    const std::string name = disk.loopDevice();
    ExtraLoop swapped;
    bool renamed = false;
    {
        kv::machine::CommandScope command;
        HANDLE reader = openDisk(disk, GENERIC_READ);
        std::vector<char> sector(512);
        DWORD done = 0;
        ASSERT_TRUE(ReadFile(reader, sector.data(), 512, &done, nullptr)) << GetLastError();
        CloseHandle(reader);
        disk.detach();
        if (!swapped.attach(other, name))
            GTEST_SKIP() << "the reader was taken by another loop device";
        kv::machine::Disk now;
        renamed = kv::machine::findDisk(disk.number(), &now) && now.device == name;
        HANDLE writer = openDisk(disk, GENERIC_WRITE);
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
        if (writer != INVALID_HANDLE_VALUE)
            CloseHandle(writer);
        else
            EXPECT_EQ(GetLastError(), DWORD(renamed ? ERROR_NOT_READY : ERROR_FILE_NOT_FOUND));
    }
    EXPECT_EQ(readBytes(other, 0, 1 << 20), std::vector<uint8_t>(1 << 20, 0));
    if (renamed) {
        kv::machine::CommandScope next;
        HANDLE writer = openDisk(disk, GENERIC_WRITE);
        const std::vector<uint8_t> bytes(512, 0x6B);
        DWORD done = 0;
        EXPECT_TRUE(WriteFile(writer, bytes.data(), 512, &done, nullptr)) << GetLastError();
        CloseHandle(writer);
        EXPECT_EQ(readBytes(other, 0, 512), bytes);
    }
}

}  // namespace
