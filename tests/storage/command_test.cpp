// One command writes the medium it read: within a command a sandbox disk's
// number stays bound to the image file it first named, so a file put in its
// place (renamed over it, named by a rewritten machine.ini) or its removal
// makes a later open fail as a disk that is not ready; and a write reports
// success only while the file it wrote is still the disk's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "platform/machine/command.h"
#include "platform/machine/machine.h"
#include "storage/storage_fixture.h"
#include "support/sandbox.h"

using namespace kv::test;

namespace {

constexpr uint64_t kDiskBytes = 8ull << 20;

struct Row {
    const char* what;
    bool leavesAMedium;  // the number names the other file afterwards
    std::function<void(const TestDisk&, const std::string& other)> replace;
};

const Row kRows[] = {
    {"another file renamed over the image", true,
     [](const TestDisk& d, const std::string& other) {
         ASSERT_EQ(std::rename(other.c_str(), d.image().c_str()), 0);
     }},
    {"machine.ini rewritten to name another file", true,
     [](const TestDisk& d, const std::string& other) {
         const std::string ini = d.folder() + "/machine.ini";
         std::string text = kv::test::ReadFile(ini);
         const std::string name = d.image().substr(d.image().rfind('/') + 1);
         text.replace(text.find(name), name.size(), other.substr(other.rfind('/') + 1));
         const std::string fresh = ini + ".new";
         std::ofstream(fresh) << text;
         ASSERT_EQ(std::rename(fresh.c_str(), ini.c_str()), 0);
     }},
    {"the image removed", false,
     [](const TestDisk& d, const std::string&) { ASSERT_EQ(::unlink(d.image().c_str()), 0); }},
};

HANDLE openDisk(const TestDisk& disk, DWORD access)
{
    return CreateFileA(disk.path().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

// Disk 1 and a second image beside it, every byte 0x33; the second's path.
std::string makeDiskAndOther(TestDisk& disk)
{
    std::string why;
    EXPECT_TRUE(disk.make(Target::Sandbox, kDiskBytes, false, &why)) << why;
    const std::string other = disk.folder() + "/other.img";
    std::ofstream(other, std::ios::binary) << std::string(kDiskBytes, '\x33');
    return other;
}

bool untouched(const std::string& other)
{
    return kv::test::ReadFile(other) == std::string(kDiskBytes, '\x33');
}

// An open that must fail, and with this error; closed if it did not.
void expectRefused(HANDLE h, DWORD error)
{
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    else
        EXPECT_EQ(GetLastError(), error);
}

// The file disk 1 names now.
std::string disksFile()
{
    kv::machine::Disk now;
    return kv::machine::findDisk(1, &now) ? now.device : std::string();
}

TEST(Command, AnOpenAfterTheMediumChangedFailsUntilTheCommandEnds)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        TestDisk disk;
        const std::string other = makeDiskAndOther(disk);
        {
            kv::machine::CommandScope command;
            HANDLE reader = openDisk(disk, GENERIC_READ);
            ASSERT_NE(reader, INVALID_HANDLE_VALUE);
            std::vector<char> sector(512);
            DWORD done = 0;
            ASSERT_TRUE(ReadFile(reader, sector.data(), 512, &done, nullptr));
            CloseHandle(reader);
            row.replace(disk, other);
            expectRefused(openDisk(disk, GENERIC_WRITE), ERROR_NOT_READY);
        }
        const std::string current = disksFile();
        if (row.leavesAMedium) {
            EXPECT_TRUE(untouched(current));
        }

        // The next command names what the number names now.
        kv::machine::CommandScope next;
        HANDLE writer = openDisk(disk, GENERIC_WRITE);
        if (!row.leavesAMedium) {
            expectRefused(writer, ERROR_NOT_READY);
            continue;
        }
        ASSERT_NE(writer, INVALID_HANDLE_VALUE) << GetLastError();
        const std::vector<char> zeros(512, 0);
        DWORD done = 0;
        EXPECT_TRUE(WriteFile(writer, zeros.data(), 512, &done, nullptr)) << GetLastError();
        CloseHandle(writer);
        EXPECT_EQ(kv::test::ReadBytes(current, 0, 512), std::string(512, '\0'));
        EXPECT_EQ(kv::win::OpenHandleCount(), 0);
    }
}

// Outside a command, and for a handle already open, nothing is bound: a
// write through a handle whose file is no longer the disk's fails after the
// fact, and the disk's new file is not touched.
TEST(Command, AWriteReportsFailureWhenItsFileIsNoLongerTheDisks)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        TestDisk disk;
        const std::string other = makeDiskAndOther(disk);
        HANDLE writer = openDisk(disk, GENERIC_WRITE);
        ASSERT_NE(writer, INVALID_HANDLE_VALUE);
        const std::vector<char> bytes(512, 'w');
        DWORD done = 0;
        ASSERT_TRUE(WriteFile(writer, bytes.data(), 512, &done, nullptr)) << GetLastError();
        row.replace(disk, other);
        EXPECT_FALSE(WriteFile(writer, bytes.data(), 512, &done, nullptr));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_READY));
        CloseHandle(writer);
        if (row.leavesAMedium) {
            EXPECT_TRUE(untouched(disksFile()));
        }
        EXPECT_EQ(kv::win::OpenHandleCount(), 0);
    }
}

}  // namespace
