// Which disks the host machine offers, which one is disk 0, and which may be
// written, on fixture trees of the kernel's files (sysfs, mountinfo, swaps):
// no real device is touched.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machine/backends.h"
#include "platform/win/types.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

std::string fixtures() { return KAVRINO_FIXTURES; }

class Fixture {
public:
    explicit Fixture(const std::string& tree) : tree_(tree)
    {
        state_ = fs::temp_directory_path() / ("kavrino-machine-" + std::to_string(::getpid()) + "-" +
                                              std::to_string(counter_++));
        fs::remove_all(state_);
    }
    ~Fixture() { fs::remove_all(state_); }

    std::unique_ptr<kv::machine::Machine> machine() const
    {
        return kv::machine::makeHostMachine({.sysRoot = tree_ + "/sys",
                                             .mountinfo = tree_ + "/mountinfo",
                                             .swaps = tree_ + "/swaps",
                                             .devRoot = tree_ + "/dev",
                                             .fstab = tree_ + "/fstab",
                                             .cmdline = tree_ + "/cmdline",
                                             .stateFolder = state_.string()});
    }

private:
    std::string tree_;
    fs::path state_;
    static inline int counter_ = 0;
};

// "<number> <name>", with " w" where sector 0 may be written.
Lines offered(kv::machine::Machine& machine)
{
    Lines out;
    for (const kv::machine::Disk& disk : machine.disks()) {
        unsigned error = 0;
        const bool writable = machine.mayWriteRaw(disk.number, 0, 512, &error);
        out.push_back(std::to_string(disk.number) + " " + fs::path(disk.device).filename().string() +
                      (writable ? " w" : ""));
    }
    return out;
}

struct Row {
    const char* tree;
    bool failSafe;
    Lines disks;
};

const Row kRows[] = {
    // A snap's read-only loop device is no disk; a writable one over a file is.
    {"plain", false, {"0 sda", "1 loop1 w", "2 sdb w", "3 sdc w"}},
    {"lvm", false, {"0 sda", "1 sdb w"}},
    {"luks-lvm-nvme", false, {"0 nvme0n1", "1 mmcblk0 w", "2 sda w"}},
    {"md-raid1", false, {"0 sda", "1 sdc w"}},
    {"btrfs-single", false, {"0 sda", "1 sdb w"}},
    {"btrfs-multi", false, {"0 sda", "1 sdc w"}},
    {"tmpfs-root", true, {"1 sdb w"}},
    {"overlay-root", true, {"1 sdb w"}},
    {"swap-second-disk", false, {"0 sda", "1 sdc w"}},
    {"usb-root", false, {"0 sdb", "1 sdc w"}},
    {"zfs-root", true, {"1 sdb w"}},
    // /boot/efi not yet mounted: fstab tells which disk it will be.
    {"autofs-efi", false, {"0 sda", "1 sdc w"}},
    // /home on a loop device over a partition of the second disk; a FUSE
    // mount whose source is /dev/fuse lies on no disk.
    {"loop-over-partition", false, {"0 sda", "1 sdc w"}},
    // A pool outside the media folders on disks that the system does not name.
    {"zfs-data", true, {"0 sda", "1 sdc w"}},
    // The root an overlay over the SD card's root partition; its firmware
    // partition at /boot/firmware.
    {"sbc-overlay-sd", false, {"0 mmcblk0", "1 sda w"}},
    // Every lower layer counts; a layer's folder with an escaped ':' and ','.
    {"overlay-escaped-layers", false, {"0 mmcblk0", "1 sdc w"}},
    // A USB disk as root; the board's SD card still holds /boot/firmware.
    {"sbc-usb-root-firmware", false, {"0 sda", "1 sdb w"}},
    // Live systems: the stick is found through the overlay's squashfs and
    // the loop device over a file on it, wherever the stick is mounted; a
    // writable loop device over the same ISO file is the medium again.
    {"live-usb", false, {"0 sdb", "1 sda w", "2 sdc w"}},
    {"live-iso-on-stick", false, {"0 sdb", "1 sdc w"}},
    // An eMMC is a fixed disk: not offered while mounted at /data, nor when
    // the host fails safe; a stick mounted outside the media folders is not
    // offered then either.
    {"emmc-data", false, {"0 mmcblk0", "1 mmcblk2 w"}},
    {"emmc-failsafe", true, {"1 mmcblk1 w"}},
    // Automounts at /efi and /data count by what fstab mounts there.
    {"autofs-anywhere", false, {"0 nvme0n1", "1 sdc w"}},
    // Loop devices over the root disk, its root partition, or such a loop device.
    {"loop-alias-root", false, {"0 sda", "1 loop3 w", "2 sdb w"}},
    {"zram-writeback", false, {"0 sda", "1 sdc w"}},
    // /dev/root: a btrfs one by the command line's root=, an ext4 one by its number.
    {"devroot-btrfs", false, {"0 mmcblk0", "1 sda w", "2 sdb w"}},
    {"devroot-ext4", false, {"0 mmcblk0", "1 sda w"}},
    // fstab lines whose mount point does not decode may name any automount.
    {"fstab-odd-escapes", true, {"0 sda", "1 sdc w"}},
    {"covered-root", false, {"0 sda", "1 sdc w"}},
    // A root over two devices whose number is that of the first: the source
    // names both. A node whose link name holds ':' is still one node.
    {"bcachefs-two-disks", false, {"0 nvme0n1", "1 sdb w", "2 sdc w"}},
    // The card's partitions mounted through loop devices (see below).
    {"card-loop-alias", false, {"0 sda", "1 sdb w"}},
    // Loop devices over a card whose partition is mounted (over that
    // partition, over the whole card) and over an image file that another
    // loop device has mounted: each reaches mounted bytes (see below).
    {"loop-over-mounted-card", false, {"0 sda", "1 loop0", "2 loop1 w", "3 loop2", "4 loop3", "5 sdb w"}},
};

TEST(SystemDisks, OfferedDisksDiskZeroAndWritableOnes)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.tree);
        Fixture fixture(fixtures() + "/" + row.tree);
        auto machine = fixture.machine();
        testing::internal::CaptureStderr();
        const Lines disks = offered(*machine);
        machine->volumes();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(disks, row.disks);
        EXPECT_EQ(said.find("only removable disks are offered") != std::string::npos, row.failSafe) << said;
        unsigned error = 0;
        EXPECT_FALSE(machine->releaseVolumes(0, &error));
        EXPECT_FALSE(machine->mayWriteRaw(0, 0, 512, &error));
    }
}

// The card's mounted partition stays protected; the rest of the card is not.
TEST(SystemDisks, MountedRangeOfACardIsRefused)
{
    Fixture fixture(fixtures() + "/plain");
    auto machine = fixture.machine();
    unsigned error = 0;
    EXPECT_FALSE(machine->mayWriteRaw(3, 2048 * 512, 512, &error));
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(machine->mayWriteRaw(3, 0, 2048 * 512, &error));
    EXPECT_FALSE(machine->mayWriteRaw(9, 0, 512, &error));
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

// A card's partition mounted through a loop device over its node, and
// another through one over the whole card at an offset, are mounted ranges
// of the card.
TEST(SystemDisks, ARangeMountedThroughALoopDeviceIsRefused)
{
    Fixture fixture(fixtures() + "/card-loop-alias");
    auto machine = fixture.machine();
    unsigned error = 0;
    for (const uint64_t sector : {2048, 31000, 40960, 48959}) {
        SCOPED_TRACE(sector);
        EXPECT_FALSE(machine->mayWriteRaw(1, sector * 512, 512, &error));
        EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    }
    EXPECT_TRUE(machine->mayWriteRaw(1, 0, 2048 * 512, &error));
    EXPECT_TRUE(machine->mayWriteRaw(1, 32048 * 512, 8912 * 512, &error));
    EXPECT_TRUE(machine->mayWriteRaw(1, 48960 * 512, 512, &error));
}

// A loop device over a card, or over a file, is another name for bytes that
// may be mounted under the first name: a write through it is refused where
// it reaches them.
TEST(SystemDisks, AWriteThroughALoopDeviceIsRefusedWhereItReachesAMount)
{
    Fixture fixture(fixtures() + "/loop-over-mounted-card");
    auto machine = fixture.machine();
    const struct {
        int disk;
        uint64_t sector;
        uint64_t sectors;
        bool allowed;
    } writes[] = {
        {1, 29999, 1, false},  // over the mounted partition, anywhere in it
        {2, 0, 2048, true},    // over the whole card: before its partition
        {2, 2047, 2, false},   // across the partition's start
        {2, 40960, 8000, true},  // its partition that nothing mounted
        {4, 19999, 1, false},  // over the file that another loop device mounted
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(testing::Message() << "disk " << w.disk << " sector " << w.sector);
        unsigned error = 0;
        EXPECT_EQ(machine->mayWriteRaw(w.disk, w.sector * 512, w.sectors * 512, &error), w.allowed);
        EXPECT_EQ(error, w.allowed ? 0u : unsigned(ERROR_ACCESS_DENIED));
    }
}

// A card's volume mounted by a link name (here a btrfs by its UUID) is
// protected as one mounted by its node.
TEST(SystemDisks, ACardVolumeMountedByALinkIsRefused)
{
    Fixture fixture(fixtures() + "/btrfs-single");
    auto machine = fixture.machine();
    unsigned error = 0;
    EXPECT_FALSE(machine->mayWriteRaw(1, 2048 * 512, 512, &error));
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(machine->mayWriteRaw(1, 0, 512, &error));
}

// The reason for offering only removable disks is said once, however many
// queries follow.
TEST(SystemDisks, FailSafeIsSaidOnce)
{
    Fixture fixture(fixtures() + "/tmpfs-root");
    auto machine = fixture.machine();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 50; ++i)
        machine->disks();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "kavrino: only removable disks are offered: the root file system (tmpfs tmpfs) lies on "
                    "no disk that can be told\n");
}

// A sysfs value that does not read as the kernel writes it counts as
// "cannot be told", on the safe side: a mounted partition whose place is
// unknown protects its whole disk, a root partition whose number is unknown
// makes the host fail safe, and a loop device that may be read-only is none
// to offer.
TEST(SystemDisks, UnreadableSysfsValuesCountAsCannotBeTold)
{
    const struct {
        const char* file;
        const char* text;
        bool failSafe;
        Lines disks;
    } cases[] = {
        {"sys/block/sdc/sdc1/start", "2048x\n", false, {"0 sda", "1 loop1 w", "2 sdb w", "3 sdc"}},
        {"sys/block/sda/sda2/dev", "8:2:junk\n", true, {"1 sdc w"}},
        {"sys/block/loop1/ro", "", false, {"0 sda", "1 sdb w", "2 sdc w"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path tree = fs::temp_directory_path() / ("kavrino-sysfs-" + std::to_string(::getpid()));
        fs::remove_all(tree);
        fs::copy(fixtures() + "/plain", tree, fs::copy_options::recursive);
        std::ofstream(tree / c.file) << c.text;
        Fixture fixture(tree.string());
        auto machine = fixture.machine();
        testing::internal::CaptureStderr();
        EXPECT_EQ(offered(*machine), c.disks);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.find("only removable disks are offered") != std::string::npos, c.failSafe) << said;
        fs::remove_all(tree);
    }
}

}  // namespace
