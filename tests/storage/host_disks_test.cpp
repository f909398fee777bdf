// The host machine's protections on real loop devices (skipped where they
// cannot be attached): what the system holds is neither offered nor opened
// for writing.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

// A holder that the machine's own checks do not see (here another program's
// exclusive open, as a partitioner or mkfs takes): the kernel refuses the
// write open, which reads as a sharing violation; reading still works.
TEST(HostDisks, KernelRefusesAWriteOpenOfAHeldDevice)
{
    TestDisk disk;
    std::string why;
    if (!disk.make(Target::Loop, 8ull << 20, false, &why))
        GTEST_SKIP() << why;
    const int holder = ::open(disk.loopDevice().c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    EXPECT_EQ(openDisk(disk, GENERIC_WRITE), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    HANDLE reader = openDisk(disk, GENERIC_READ);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    ::close(holder);

    // Our own handles share as the platform allows, though the first holds
    // the device exclusively.
    HANDLE first = openDisk(disk, GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(first, INVALID_HANDLE_VALUE) << GetLastError();
    HANDLE second = openDisk(disk, GENERIC_READ | GENERIC_WRITE);
    EXPECT_NE(second, INVALID_HANDLE_VALUE) << GetLastError();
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

}  // namespace
