// The host machine's tables as a kernel or an administrator might write
// them, and as none would: the input is the mount table, the swap list,
// fstab and the kernel command line, separated by NUL bytes. They are read
// over a fixed tree of sysfs and device links in a temporary folder (read
// once) and judged by the whole rule, down to the disk numbers and volume
// letters, and the bytes a write to each disk offered would reach; nothing
// of the real system is opened or changed (paths named in the tables are at
// most looked up). Whatever the tables say, the program goes on, no system
// disk is offered but as disk 0, and no number names two disks.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/machine/host_snapshot.h"
#include "platform/mbr/mbr.h"

namespace {

namespace fs = std::filesystem;

namespace host = kv::machine::host;

fs::path g_folder;
std::vector<host::BlockDevice> g_devices;
std::vector<std::vector<std::string>> g_btrfs;
std::unique_ptr<host::NumberBook> g_book;

void Write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        std::abort();
}

// A block device of the tree: "name devnum sectors [removable]" and what
// lies in its folder.
void Device(const std::string& name, const std::string& devnum, uint64_t sectors, bool removable,
            const std::vector<std::pair<std::string, std::string>>& files = {})
{
    const fs::path dir = g_folder / "sys/block" / name;
    Write(dir / "dev", devnum + "\n");
    Write(dir / "size", std::to_string(sectors) + "\n");
    Write(dir / "removable", removable ? "1\n" : "0\n");
    Write(dir / "ro", "0\n");
    for (const auto& [file, text] : files)
        Write(dir / file, text + "\n");
}

void Partition(const std::string& disk, int number, const std::string& devnum, uint64_t start, uint64_t sectors)
{
    const fs::path dir = g_folder / "sys/block" / disk / (disk + (std::isdigit(disk.back()) ? "p" : "") +
                                                         std::to_string(number));
    Write(dir / "dev", devnum + "\n");
    Write(dir / "partition", std::to_string(number) + "\n");
    Write(dir / "start", std::to_string(start) + "\n");
    Write(dir / "size", std::to_string(sectors) + "\n");
}

void Link(const std::string& link, const std::string& target)
{
    fs::create_directories((g_folder / "dev" / link).parent_path());
    fs::create_symlink(target, g_folder / "dev" / link);
}

// Disks, partitions and stacks of every kind the rule follows.
void MakeTree()
{
    Device("sda", "8:0", 1000000, false, {{"diskseq", "1"}});
    Partition("sda", 1, "8:1", 2048, 1024);
    Partition("sda", 2, "8:2", 4096, 500000);
    Partition("sda", 3, "8:3", 600000, 300000);
    Device("sdb", "8:16", 60000, true, {{"diskseq", "2"}});
    Partition("sdb", 1, "8:17", 2048, 50000);
    Device("mmcblk0", "179:0", 30000000, false, {{"device/type", "SD"}, {"diskseq", "3"}});
    Partition("mmcblk0", 1, "179:1", 8192, 500000);
    Partition("mmcblk0", 2, "179:2", 508192, 2000000);
    Device("mmcblk1", "179:8", 60000000, false, {{"device/type", "MMC"}});
    Device("loop0", "7:0", 100000, false, {{"loop/backing_file", "/media/u/CARD/x.img"}});
    Device("loop1", "7:1", 8000, false, {{"loop/backing_file", "/dev/sdb1"}, {"loop/offset", "512"}});
    Device("loop2", "7:2", 8000, false, {{"loop/backing_file", "/dev/loop1"}});
    Device("loop3", "7:3", 4000, false, {{"loop/backing_file", "/run/live/medium/live/filesystem.squashfs"}});
    Device("zram0", "252:0", 8000, false, {{"backing_dev", "/dev/sda3"}});
    Device("dm-0", "254:0", 400000, false, {{"dm/name", "vg-root"}, {"slaves/sda2", ""}});
    Write(g_folder / "sys/fs/btrfs/77aa/devices/sda2", "");
    Write(g_folder / "sys/fs/btrfs/77aa/devices/sdb1", "");
    Write(g_folder / "sys/fs/btrfs/88bb/devices/mmcblk0p2", "");
    Link("disk/by-uuid/0b5e-11aa", "../../sda2");
    Link("disk/by-uuid/ABCD-1234", "../../sda1");
    Link("disk/by-partuuid/1a2b3c4d-02", "../../mmcblk0p2");
    // The card's sector 0, so that its volumes are read too.
    kv::mbr::Sector sector = kv::mbr::emptyTable(0x1234);
    kv::mbr::writeTable(sector, 0x1234, {kv::mbr::Entry{false, 0x0C, 2048, 50000}}, {});
    Write(g_folder / "dev/sdb", std::string(sector.begin(), sector.end()));
}

void RemoveFolder()
{
    std::error_code ignored;
    fs::remove_all(g_folder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/kavrino-fuzz-host.XXXXXX";
    if (mkdtemp(folder) == nullptr)
        std::abort();
    g_folder = folder;
    std::atexit(RemoveFolder);
    MakeTree();
    g_devices = host::scanBlockDevices((g_folder / "sys").string(), (g_folder / "dev").string());
    g_btrfs = host::btrfsMembers((g_folder / "sys").string());
    g_book = std::make_unique<host::NumberBook>((g_folder / "state").string());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* const names[] = {"mountinfo", "swaps", "fstab", "cmdline"};
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i)
        if (data[i] == 0 && parts.size() < 4)
            parts.emplace_back();
        else
            parts.back() += char(data[i]);
    parts.resize(4);
    for (size_t i = 0; i < 4; ++i)
        Write(g_folder / names[i], parts[i]);

    host::HostView view{g_devices,
                        host::readMounts((g_folder / "mountinfo").string()),
                        host::readSwaps((g_folder / "swaps").string()),
                        g_btrfs,
                        host::readFstab((g_folder / "fstab").string()),
                        host::readText((g_folder / "cmdline").string()),
                        (g_folder / "dev").string()};
    const host::Verdict verdict = host::judge(view);
    host::NumberBook::Session session = g_book->open();
    const host::Snapshot snapshot = host::takeSnapshot(view, session);
    std::set<int> numbers;
    for (const host::NumberedDisk& disk : snapshot.numbered) {
        if (!numbers.insert(disk.number).second)
            std::abort();  // one number for two disks
        if (disk.number != 0 && verdict.systemDisks.count(disk.device.name))
            std::abort();  // a system disk offered
        // What a write would reach through every other name for the disk.
        host::overlapsAny(snapshot.used, host::rangesReached(view, disk.device.name, 0, UINT64_MAX / 2));
    }
    return 0;
}
