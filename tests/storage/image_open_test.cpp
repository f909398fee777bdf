// A sandbox disk's image is opened once and proved a plain file on the open
// descriptor: replaced after the machine looked at it (by a link to a
// device, a FIFO or a folder), it does not open, and nothing waits or is
// written.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "storage/storage_fixture.h"

using namespace kv::test;
namespace fault = kv::storage::fault;

namespace {

TEST(ImageOpen, AnImageReplacedBeforeTheOpenIsRefused)
{
    struct Row {
        const char* what;
        std::function<void(const std::string&)> replace;
    };
    const Row rows[] = {
        {"a link to a device", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/null", p.c_str()), 0); }},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }},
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
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        fault::clear();
        ::rmdir(disk.image().c_str());
    }
}

}  // namespace
