// Disk numbers that stay while a disk stays attached, shared by every
// machine (every process) that uses the same state folder, and snapshots
// taken afresh only when the kernel says something changed. Driven on a
// copy of a fixture tree that the test changes as the kernel would.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/backends.h"
#include "platform/mbr/mbr.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class Numbering : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("kavrino-numbering-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::copy(std::string(KAVRINO_FIXTURES) + "/plain", folder_ / "host",
                 fs::copy_options::recursive);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::unique_ptr<kv::machine::Machine> machine() const
    {
        const std::string host = (folder_ / "host").string();
        return kv::machine::makeHostMachine({.sysRoot = host + "/sys",
                                             .mountinfo = host + "/mountinfo",
                                             .swaps = host + "/swaps",
                                             .devRoot = host + "/dev",
                                             .fstab = host + "/fstab",
                                             .cmdline = host + "/cmdline",
                                             .stateFolder = (folder_ / "state").string()});
    }

    void write(const std::string& path, const std::string& text) const
    {
        fs::create_directories((folder_ / "host" / path).parent_path());
        std::ofstream(folder_ / "host" / path) << text;
    }

    // A removable card reader: `name` with the medium of disk sequence `seq`.
    void attach(const std::string& name, const std::string& devnum, int seq) const
    {
        write("sys/block/" + name + "/dev", devnum + "\n");
        write("sys/block/" + name + "/size", "60000\n");
        write("sys/block/" + name + "/removable", "1\n");
        write("sys/block/" + name + "/diskseq", std::to_string(seq) + "\n");
    }
    void detach(const std::string& name) const { fs::remove_all(folder_ / "host/sys/block" / name); }
    void deviceEvent()
    {
        write("sys/kernel/uevent_seqnum", std::to_string(++seqnum_) + "\n");
    }

    // The disk's sector 0 (its node here is a plain file): one FAT32 volume.
    void partition(const std::string& name) const
    {
        kv::mbr::Sector sector = kv::mbr::emptyTable(0x1234);
        kv::mbr::writeTable(sector, 0x1234, {kv::mbr::Entry{false, 0x0C, 2048, 40000}}, {});
        write("dev/" + name, std::string(sector.begin(), sector.end()));
    }

    static Lines letters(kv::machine::Machine& machine)
    {
        Lines out;
        for (const kv::machine::Volume& v : machine.volumes())
            out.push_back(std::string(1, v.letter) + " " + fs::path(v.device).filename().string());
        return out;
    }

    static Lines numbers(kv::machine::Machine& machine)
    {
        Lines out;
        for (const kv::machine::Disk& disk : machine.disks())
            out.push_back(std::to_string(disk.number) + " " + fs::path(disk.device).filename().string());
        return out;
    }

    std::string read(const std::string& path) const
    {
        std::ifstream in(folder_ / "host" / path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // True once some process waits for the lock on `path` (as /proc/locks
    // shows it); false after a generous while.
    static bool someoneWaitsFor(const fs::path& path)
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return false;
        const std::string inode = ":" + std::to_string(st.st_ino) + " ";
        for (int i = 0; i < 2000; ++i) {
            std::ifstream locks("/proc/locks");
            for (std::string line; std::getline(locks, line);)
                if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    fs::path folder_;
    int seqnum_ = 100;
};

TEST_F(Numbering, DisksKeepNumbersNewOnesTakeTheLowestFree)
{
    auto host = machine();
    EXPECT_EQ(numbers(*host), (Lines{"0 sda", "1 loop1", "2 sdb", "3 sdc"}));

    // A disk whose name sorts first does not shift the others.
    attach("sdaa", "8:200", 50);
    deviceEvent();
    EXPECT_EQ(numbers(*host), (Lines{"0 sda", "1 loop1", "2 sdb", "3 sdc", "4 sdaa"}));

    // A disk that goes away frees its number; nothing moves into it until a
    // new disk comes, which takes the lowest free number.
    detach("sdb");
    deviceEvent();
    EXPECT_EQ(numbers(*host), (Lines{"0 sda", "1 loop1", "3 sdc", "4 sdaa"}));
    attach("sdd", "8:48", 51);
    deviceEvent();
    EXPECT_EQ(numbers(*host), (Lines{"0 sda", "1 loop1", "2 sdd", "3 sdc", "4 sdaa"}));

    // A new medium in the same reader is a new disk.
    attach("sdd", "8:48", 52);
    deviceEvent();
    EXPECT_EQ(numbers(*host), (Lines{"0 sda", "1 loop1", "2 sdd", "3 sdc", "4 sdaa"}));
    detach("sdc");
    attach("sdd", "8:48", 53);
    deviceEvent();
    EXPECT_EQ(numbers(*host), (Lines{"0 sda", "1 loop1", "2 sdd", "4 sdaa"}));
}

// Volumes keep their letters likewise; a new one takes the first free letter.
TEST_F(Numbering, VolumesKeepLettersNewOnesTakeTheFirstFree)
{
    partition("sdb");
    partition("sdc");
    auto host = machine();
    EXPECT_EQ(letters(*host), (Lines{"C ", "D sdb", "E sdc1"}));
    detach("sdb");
    deviceEvent();
    EXPECT_EQ(letters(*host), (Lines{"C ", "E sdc1"}));
    attach("sdd", "8:48", 51);
    partition("sdd");
    deviceEvent();
    EXPECT_EQ(letters(*host), (Lines{"C ", "D sdd", "E sdc1"}));
}

// A state file that says one number (or letter) twice, as a torn or hand-edited
// one may: the first disk in name order keeps it, the other takes a free one,
// so that no number ever names two disks.
TEST_F(Numbering, ANumberTheStateGivesTwiceNamesOneDisk)
{
    partition("sdb");
    partition("sdc");
    auto first = machine();
    ASSERT_EQ(numbers(*first), (Lines{"0 sda", "1 loop1", "2 sdb", "3 sdc"}));
    ASSERT_EQ(letters(*first), (Lines{"C ", "D sdb", "E sdc1"}));
    const fs::path state = folder_ / "state" / "numbers";
    std::ifstream in(state);
    std::string line, text;
    while (std::getline(in, line)) {
        if (line.rfind("disk 3 ", 0) == 0)
            line.replace(5, 1, "1");
        if (line.rfind("volume E ", 0) == 0)
            line[7] = 'D';
        text += line + "\n";
    }
    in.close();
    std::ofstream(state) << text;

    auto next = machine();
    EXPECT_EQ(numbers(*next), (Lines{"0 sda", "1 loop1", "2 sdb", "3 sdc"}));
    EXPECT_EQ(letters(*next), (Lines{"C ", "D sdb", "E sdc1"}));
}

// A process started later (the dialog's command interpreter) sees the
// numbers the first one gave, not those its own first look would give.
TEST_F(Numbering, EveryProcessSeesTheSameNumbers)
{
    auto dialog = machine();
    numbers(*dialog);
    attach("sdaa", "8:200", 50);
    deviceEvent();
    const Lines seen = numbers(*dialog);
    EXPECT_EQ(seen, (Lines{"0 sda", "1 loop1", "2 sdb", "3 sdc", "4 sdaa"}));
    auto interpreter = machine();
    EXPECT_EQ(numbers(*interpreter), seen);
}

// Queries are answered from one snapshot until the kernel reports a device
// event, the mount table changes, or the program rewrote a partition table.
TEST_F(Numbering, SnapshotIsTakenAfreshOnlyWhenSomethingChanged)
{
    auto dialog = machine();
    auto interpreter = machine();
    const Lines before = numbers(*dialog);
    numbers(*interpreter);
    attach("sdz", "8:240", 60);  // the kernel has not told yet
    EXPECT_EQ(numbers(*dialog), before);
    EXPECT_EQ(numbers(*interpreter), before);

    // This program's own table change reaches every process at once.
    dialog->rereadPartitionTable(1);
    EXPECT_EQ(numbers(*interpreter).back(), "4 sdz");

    detach("sdz");
    std::ofstream(folder_ / "host/mountinfo", std::ios::app)
        << "90 21 0:50 / /mnt/x rw - tmpfs tmpfs rw\n";
    EXPECT_EQ(numbers(*dialog), before);
}

// A process numbers disks from what is attached once it holds the state:
// a card that came while it waited for another process is numbered, not
// dropped on the strength of an older look.
TEST_F(Numbering, NumbersComeFromWhatIsAttachedOnceTheStateIsHeld)
{
    auto dialog = machine();
    ASSERT_EQ(numbers(*dialog), (Lines{"0 sda", "1 loop1", "2 sdb", "3 sdc"}));
    deviceEvent();
    const fs::path book = folder_ / "state" / "numbers";
    const int other = ::open(book.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    Lines seen;
    std::thread query([&] { seen = numbers(*dialog); });
    const bool waited = someoneWaitsFor(book);
    attach("sdd", "8:48", 51);
    deviceEvent();
    ::close(other);
    query.join();
    ASSERT_TRUE(waited) << "the query never waited for the state";
    EXPECT_EQ(seen, (Lines{"0 sda", "1 loop1", "2 sdb", "3 sdc", "4 sdd"}));
    auto interpreter = machine();
    EXPECT_EQ(numbers(*interpreter), seen);
}

// A disk that is briefly not offered (a fixed disk mounted at /mnt, or the
// host failing safe while the root cannot be told) keeps its number and its
// volumes their letters; a disk that comes meanwhile takes another number.
TEST_F(Numbering, ADiskBrieflyNotOfferedKeepsItsNumber)
{
    partition("sdb");
    const std::string table = read("mountinfo");
    std::string failingSafe = table;
    failingSafe.replace(failingSafe.find("8:2 / / rw,relatime shared:1 - ext4 /dev/sda2"), 45,
                        "0:50 / / rw,relatime shared:1 - tmpfs tmpfs");
    const struct {
        const char* why;
        std::string mountinfo;
        Lines numbers;
    } spells[] = {
        {"mounted at /mnt", table + "90 21 8:16 / /mnt rw,relatime - ext4 /dev/sdb rw\n",
         {"0 sda", "1 loop1", "3 sdc", "4 sdd"}},
        {"failing safe", failingSafe, {"3 sdc", "4 sdd"}},
    };
    auto host = machine();
    ASSERT_EQ(numbers(*host), (Lines{"0 sda", "1 loop1", "2 sdb", "3 sdc"}));
    ASSERT_EQ(letters(*host), (Lines{"C ", "D sdb"}));
    int seq = 60;
    for (const auto& spell : spells) {
        SCOPED_TRACE(spell.why);
        testing::internal::CaptureStderr();
        write("mountinfo", spell.mountinfo);
        attach("sdd", "8:48", ++seq);
        deviceEvent();
        EXPECT_EQ(numbers(*host), spell.numbers);
        write("mountinfo", table);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(numbers(*host), (Lines{"0 sda", "1 loop1", "2 sdb", "3 sdc", "4 sdd"}));
        EXPECT_EQ(letters(*host), (Lines{"C ", "D sdb"}));
        detach("sdd");
        deviceEvent();
    }
    // Once it is gone, its number is free again.
    detach("sdb");
    attach("sde", "8:64", ++seq);
    deviceEvent();
    EXPECT_EQ(numbers(*host), (Lines{"0 sda", "1 loop1", "2 sde", "3 sdc"}));
}

}  // namespace
