// The host machine's protections on real loop devices (skipped where they
// cannot be attached): what the system holds is neither offered nor opened
// for writing.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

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

// A loop device of the test's own over `backing` with losetup's `options`;
// empty when none can be attached.
std::string attachLoop(std::vector<std::string> options, const std::string& backing)
{
    std::vector<std::string> args = {"losetup", "--find", "--show"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(backing);
    const Output attached = capture(args);
    return attached.status == 0 ? attached.text.substr(0, attached.text.find('\n')) : std::string();
}

bool appears(const std::string& node)
{
    for (int i = 0; i < 500 && ::access(node.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ::access(node.c_str(), F_OK) == 0;
}

// The test's card attached again with its partitions scanned; empty when
// its first partition does not appear.
std::string attachCard(TestDisk& disk)
{
    disk.detach();
    const std::string card = attachLoop({"--partscan"}, disk.image());
    if (card.empty())
        return card;
    capture({"partx", "--add", card});  // where the kernel did not scan it at once
    if (appears(card + "p1"))
        return card;
    capture({"losetup", "-d", card});
    return {};
}

// Whether one sector written at `offset` of the disk at `path`, through a
// handle of its own, is taken.
bool writeSectorAt(const std::string& path, uint64_t offset)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const std::vector<uint8_t> sector(512, 0xA5);
    DWORD written = 0;
    SetFilePointer(h, LONG(offset), nullptr, FILE_BEGIN);
    const bool taken = WriteFile(h, sector.data(), 512, &written, nullptr);
    CloseHandle(h);
    return taken;
}

// The number of the disk at `device`; -1 when it is not offered.
int numberOf(const std::string& device)
{
    for (const kv::machine::Disk& d : kv::machine::current().disks())
        if (d.device == device)
            return d.number;
    return -1;
}

bool offered(const std::string& device) { return numberOf(device) >= 0; }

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

// A card's partition mounted through a loop device over it, over the
// partition's node or over the whole card at the partition's offset, is a
// mounted range of the card: writes there are refused, the rest of the card
// stays writable. (Mounted where the desktop mounts media: a loop device
// that stands for a card is a fixed disk, which a mount anywhere else makes
// a system disk.)
TEST(HostDisks, ACardRangeMountedThroughALoopDeviceIsRefused)
{
    TestDisk disk;
    std::string why;
    if (!disk.make(Target::Loop, 64ull << 20, true, &why))
        GTEST_SKIP() << why;
    std::string point = "/media/kavrino-test-XXXXXX";
    if (!::mkdtemp(point.data()))
        GTEST_SKIP() << "no folder for media mounts here";
    std::string card, alias;
    Undo undo{[&] {
        capture({"umount", point});
        ::rmdir(point.c_str());
        for (const std::string& loop : {alias, card})
            if (!loop.empty())
                capture({"losetup", "-d", loop});
    }};
    card = attachCard(disk);
    ASSERT_FALSE(card.empty());
    const int number = numberOf(card);
    ASSERT_GT(number, 0);
    const uint64_t start = 2048 * 512, size = (64ull << 20) - start;
    const struct {
        const char* how;
        std::vector<std::string> options;
        std::string backing;
    } aliases[] = {
        {"over the partition", {}, card + "p1"},
        {"over the card at an offset", {"--offset", std::to_string(start), "--sizelimit", std::to_string(size)}, card},
    };
    const std::string path = "\\\\.\\PhysicalDrive" + std::to_string(number);
    std::vector<uint8_t> sector(512, 0xA5);
    for (const auto& a : aliases) {
        SCOPED_TRACE(a.how);
        alias = attachLoop(a.options, a.backing);
        ASSERT_FALSE(alias.empty());
        capture({"mkfs.ext4", "-q", "-F", alias});
        if (capture({"mount", alias, point}).status != 0)
            GTEST_SKIP() << "cannot mount a file system here";
        unsigned error = 0;
        EXPECT_FALSE(kv::machine::current().mayWriteRaw(number, start + 4096, 512, &error));
        EXPECT_EQ(error, unsigned(ERROR_ACCESS_DENIED));
        EXPECT_TRUE(kv::machine::current().mayWriteRaw(number, 0, start, &error));

        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
        DWORD written = 0;
        SetFilePointer(h, LONG(start + 4096), nullptr, FILE_BEGIN);
        EXPECT_FALSE(WriteFile(h, sector.data(), 512, &written, nullptr));
        SetFilePointer(h, 512, nullptr, FILE_BEGIN);
        EXPECT_TRUE(WriteFile(h, sector.data(), 512, &written, nullptr)) << GetLastError();
        CloseHandle(h);

        // Nor is the card's table replaced under the file system mounted there.
        h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
        CREATE_DISK create{};
        create.PartitionStyle = PARTITION_STYLE_MBR;
        create.Mbr.Signature = 0xF0CCF0CC;
        DWORD returned = 0;
        EXPECT_FALSE(DeviceIoControl(h, IOCTL_DISK_CREATE_DISK, &create, sizeof create, nullptr, 0, &returned,
                                     nullptr));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        CloseHandle(h);
        EXPECT_NE(capture({"sfdisk", "-d", card}).text.find("start=        2048"), std::string::npos);
        EXPECT_EQ(capture({"findmnt", point}).status, 0);

        capture({"umount", point});
        capture({"losetup", "-d", alias});
        alias.clear();
    }
}

// The reverse: the card's partition is mounted, and a loop device over the
// card's node, or over a hard link of the file behind the card, is another
// name for its bytes. Writes through it are refused where they reach the
// mounted volume.
TEST(HostDisks, AWriteThroughAnotherNameOfAMountedVolumeIsRefused)
{
    TestDisk disk;
    std::string why;
    if (!disk.make(Target::Loop, 64ull << 20, true, &why))
        GTEST_SKIP() << why;
    std::string point = "/media/kavrino-test-XXXXXX";
    if (!::mkdtemp(point.data()))
        GTEST_SKIP() << "no folder for media mounts here";
    const std::string card = attachCard(disk);
    const std::string link = disk.folder() + "/same-card.img";
    ExtraLoop alias;
    Undo undo{[&] {
        alias.detach();
        capture({"umount", point});
        ::rmdir(point.c_str());
        if (!card.empty())
            capture({"losetup", "-d", card});
    }};
    ASSERT_FALSE(card.empty());
    capture({"mkfs.ext4", "-q", "-F", card + "p1"});
    if (capture({"mount", card + "p1", point}).status != 0)
        GTEST_SKIP() << "cannot mount a file system here";
    ASSERT_EQ(::link(disk.image().c_str(), link.c_str()), 0);
    const uint64_t start = 2048 * 512;
    for (const std::string& backing : {card, link}) {
        SCOPED_TRACE(backing);
        ASSERT_TRUE(alias.attach(backing));
        const int number = numberOf(alias.device());
        ASSERT_GT(number, 0);
        unsigned error = 0;
        EXPECT_FALSE(kv::machine::current().mayWriteRaw(number, start + 4096, 512, &error));
        EXPECT_EQ(error, unsigned(ERROR_ACCESS_DENIED));
        const std::string path = "\\\\.\\PhysicalDrive" + std::to_string(number);
        EXPECT_TRUE(writeSectorAt(path, 512)) << GetLastError();
        EXPECT_FALSE(writeSectorAt(path, start + 4096));
        alias.detach();
    }
}

// A loop device attached in another mount namespace over a device node of
// its own (as in a container's /dev): the name sysfs gives for its backing
// file names nothing here, yet it is the disk it is over.
TEST(HostDisks, ALoopDeviceOverANodeOfAnotherNamespaceIsTheDiskBelow)
{
    TestDisk disk;
    std::string why;
    if (!disk.make(Target::Loop, 32ull << 20, false, &why))
        GTEST_SKIP() << why;
    const std::string point = disk.folder() + "/mnt";
    const std::string devices = disk.folder() + "/dev";
    std::string alias;
    Undo undo{[&] {
        if (!alias.empty())
            capture({"losetup", "-d", alias});
        capture({"umount", point});
    }};
    ASSERT_EQ(capture({"mkfs.ext4", "-q", "-F", disk.loopDevice()}).status, 0);
    capture({"mkdir", "-p", point, devices});
    if (capture({"mount", disk.loopDevice(), point}).status != 0)
        GTEST_SKIP() << "cannot mount a file system here";
    struct stat st {};
    ASSERT_EQ(::stat(disk.loopDevice().c_str(), &st), 0);
    const std::string node = devices + "/node b " + std::to_string(major(st.st_rdev)) + " " +
                             std::to_string(minor(st.st_rdev));
    const Output attached = capture({"unshare", "--mount", "sh", "-c",
                                     "mount -t tmpfs none " + devices + " && mknod " + node +
                                         " && losetup --find --show " + devices + "/node"});
    if (attached.status != 0)
        GTEST_SKIP() << "no private mount namespace here";
    alias = attached.text.substr(0, attached.text.find('\n'));
    EXPECT_FALSE(offered(alias));

    // Once the disk below is no system disk, the loop device is a disk again.
    capture({"umount", point});
    EXPECT_TRUE(offered(alias));
}

// A loop device over a disk that the system stands on (here one mounted
// outside the media folders) is that disk: it is not offered, and neither is
// a loop device over that one.
TEST(HostDisks, ALoopDeviceOverASystemDiskIsNotOffered)
{
    TestDisk disk;
    std::string why;
    if (!disk.make(Target::Loop, 32ull << 20, false, &why))
        GTEST_SKIP() << why;
    const std::string point = disk.folder() + "/mnt";
    ExtraLoop first, second;
    Undo undo{[&] {
        second.detach();
        first.detach();
        capture({"umount", point});
    }};
    ASSERT_EQ(capture({"mkfs.ext4", "-q", "-F", disk.loopDevice()}).status, 0);
    capture({"mkdir", "-p", point});
    if (capture({"mount", disk.loopDevice(), point}).status != 0)
        GTEST_SKIP() << "cannot mount a file system here";
    ASSERT_TRUE(first.attach(disk.loopDevice()));
    ASSERT_TRUE(second.attach(first.device()));
    EXPECT_FALSE(listed(disk));
    EXPECT_FALSE(offered(first.device()));
    EXPECT_FALSE(offered(second.device()));

    // Once the disk is no system disk, the loop devices over it are disks again.
    capture({"umount", point});
    EXPECT_TRUE(listed(disk));
    EXPECT_TRUE(offered(first.device()));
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
