// A sandbox disk's image is opened when a handle first needs its bytes, and
// proved a plain file, the one the machine read, on the open descriptor:
// replaced after the machine looked at it (by a link to a device, a FIFO, a
// folder or another file), the first transfer fails, and nothing waits or
// is written. A handle that is only asked questions opens nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/machine/machine.h"
#include "storage/storage_fixture.h"
#include "support/sandbox.h"

using namespace kv::test;
namespace fault = kv::storage::fault;

namespace {

// How many of this process's descriptors lead to `path`.
int descriptorsOn(const std::string& path)
{
    int n = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored))
        n += std::filesystem::read_symlink(entry.path(), ignored) == path;
    return n;
}

TEST(ImageOpen, AnImageReplacedBeforeTheOpenIsRefused)
{
    struct Row {
        const char* what;
        std::function<void(const std::string&)> replace;
        DWORD error;
    };
    const Row rows[] = {
        {"a link to a device", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/null", p.c_str()), 0); },
         ERROR_ACCESS_DENIED},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, ERROR_ACCESS_DENIED},
        {"a folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }, ERROR_ACCESS_DENIED},
        {"another image", [](const std::string& p) { std::ofstream(p) << std::string(8 << 20, 'o'); },
         ERROR_NOT_READY},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TestDisk disk;
        std::string why;
        ASSERT_TRUE(disk.make(Target::Sandbox, 8ull << 20, false, &why)) << why;
        fault::clear();
        fault::beforeNextOpen([&] {
            ::unlink(disk.image().c_str());
            row.replace(disk.image());
        });
        HANDLE h = CreateFileA(disk.path().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
        const std::vector<char> sector(512, 'x');
        DWORD done = 0;
        EXPECT_FALSE(WriteFile(h, sector.data(), 512, &done, nullptr));
        EXPECT_EQ(GetLastError(), row.error);
        EXPECT_EQ(done, 0u);
        CloseHandle(h);
        fault::clear();
        ::rmdir(disk.image().c_str());
        if (row.error == ERROR_NOT_READY) {
            EXPECT_TRUE(kv::test::ReadFile(disk.image()) == std::string(8 << 20, 'o')) << "the other file was written";
        }
    }
}

// The dialog's start asks every disk and volume for its number, geometry
// and drive type: answered from the machine's reading, with no image open.
TEST(ImageOpen, AHandleOnlyAskedQuestionsOpensNothing)
{
    TestDisk disk;
    std::string why;
    ASSERT_TRUE(disk.make(Target::Sandbox, 40ull << 20, true, &why)) << why;
    char letter = 0;
    for (const kv::machine::Volume& v : kv::machine::current().volumes())
        if (v.onDisk && v.deviceNumber == 1)
            letter = v.letter;
    ASSERT_NE(letter, 0);
    const std::string volumePath = std::string("\\\\.\\") + letter + ":";
    const std::string image = std::filesystem::canonical(disk.image()).string();

    HANDLE diskHandle = CreateFileA(disk.path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
    HANDLE volume = CreateFileA(volumePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(diskHandle, INVALID_HANDLE_VALUE);
    ASSERT_NE(volume, INVALID_HANDLE_VALUE);
    DISK_GEOMETRY g{};
    STORAGE_DEVICE_NUMBER number{};
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(diskHandle, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g, &returned,
                                nullptr));
    EXPECT_EQ(g.Cylinders.QuadPart, LONGLONG((40ull << 20) / (255 * 63 * 512)));
    EXPECT_EQ(g.MediaType, RemovableMedia);
    EXPECT_TRUE(DeviceIoControl(volume, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number,
                                &returned, nullptr));
    EXPECT_EQ(number.DeviceNumber, 1u);
    EXPECT_EQ(GetDriveTypeA((volumePath + "\\").c_str()), UINT(DRIVE_REMOVABLE));
    EXPECT_EQ(descriptorsOn(image), 0);

    // The first transfer opens it; closing the handle lets it go.
    std::vector<char> sector(512);
    DWORD done = 0;
    ASSERT_TRUE(ReadFile(diskHandle, sector.data(), 512, &done, nullptr));
    EXPECT_EQ(descriptorsOn(image), 1);
    CloseHandle(diskHandle);
    CloseHandle(volume);
    EXPECT_EQ(descriptorsOn(image), 0);
}

// What the program may not open for want of rights is refused when the
// handle is asked for, as it always was, though nothing is opened then; a
// change of the image's rights is seen by the next handle.
TEST(ImageOpen, AnImageTheUserMayNotWriteIsRefusedAtTheOpen)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the writer as another user";
    TestDisk disk;
    std::string why;
    ASSERT_TRUE(disk.make(Target::Sandbox, 8ull << 20, false, &why)) << why;
    ASSERT_EQ(::chmod(disk.folder().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(disk.image().c_str(), 0644), 0);
    const std::vector<std::string> asNobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                               diskWriterPath(), disk.path(), "1"};
    EXPECT_EQ(capture(asNobody).text, "open 5\n");
    ASSERT_EQ(::chmod(disk.image().c_str(), 0666), 0);
    EXPECT_EQ(capture(asNobody).text, "ok\n");
}

}  // namespace
