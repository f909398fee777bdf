// machine.ini is opened as every outside file is: only a regular file of at
// most 1 MiB describes a machine. Anything else at its name is read without
// blocking and without growing memory, and the sandbox machine says why on
// standard error, once, and offers no disks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/machine/machine.h"
#include "support/sandbox.h"

namespace {

constexpr size_t kLimit = 1 << 20;
const std::string kOneCard = "[system]\nroot = c\n[disk 1]\nimage = card.img\nremovable = yes\n";

// A machine.ini of exactly `bytes` bytes that describes one card.
void WritePadded(const std::string& path, size_t bytes)
{
    std::string text = kOneCard + "; padding\n";
    while (text.size() < bytes)
        text += std::string(std::min<size_t>(79, bytes - text.size() - 1), ';') + "\n";
    std::ofstream(path, std::ios::binary) << text.substr(0, bytes);
}

// In the child of a death test: ends the child when it grows past 256 MiB
// or runs past 10 s, so that a machine.ini read without bounds fails its
// case instead of the whole run (no address-space limit: sanitizer builds
// reserve terabytes).
void BoundThisChild()
{
    std::thread([] {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            long pages = 0, resident = 0;
            std::ifstream("/proc/self/statm") >> pages >> resident;
            if (resident * sysconf(_SC_PAGESIZE) > (256l << 20))
                _exit(3);
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10))
                _exit(4);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }).detach();
}

// Reads the machine twice, with a change beside machine.ini between, and
// exits with the number of disks offered.
[[noreturn]] void ReadMachineTwice(const std::string& folder)
{
    BoundThisChild();
    size_t disks = kv::machine::current().disks().size();
    std::ofstream(folder + "/changed") << "x";
    disks += kv::machine::current().disks().size();
    std::fflush(stderr);
    _exit(int(disks));
}

TEST(MachineIniFileDeathTest, OnlyARegularFileOfAtMost1MiBDescribesAMachine)
{
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
        int disks;           // offered by the two readings together
        const char* complaint;  // a regular expression for all of standard error
    } cases[] = {
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, 0,
         "^kavrino: [^\n]*/machine.ini is no regular file, or may not be read: the sandbox machine offers no disks\n$"},
        {"a link to /dev/zero", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }, 0,
         "^kavrino: [^\n]*/machine.ini is no regular file, or may not be read: the sandbox machine offers no disks\n$"},
        {"a folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }, 0,
         "^kavrino: [^\n]*/machine.ini is a folder: the sandbox machine offers no disks\n$"},
        {"one byte over 1 MiB", [](const std::string& p) { WritePadded(p, kLimit + 1); }, 0,
         "^kavrino: [^\n]*/machine.ini is larger than 1 MiB: the sandbox machine offers no disks\n$"},
        {"exactly 1 MiB", [](const std::string& p) { WritePadded(p, kLimit); }, 2, "^$"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        kv::test::Sandbox box;
        box.folder("c");
        box.image("card.img", 1 << 20);
        k.make(box.path("machine.ini"));
        setenv("KAVRINO_MACHINE", box.dir().c_str(), 1);
        kv::machine::reset();
        EXPECT_EXIT(ReadMachineTwice(box.dir()), ::testing::ExitedWithCode(k.disks), k.complaint);
    }
}

}  // namespace
