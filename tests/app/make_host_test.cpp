// "Make" on the host machine, on a loop device standing in for a card.
// Skipped where loop devices cannot be attached.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "app/OrvaldeMakerDlg.h"
#include "app/make_fixture.h"
#include "platform/storage/fault.h"
#include "storage/storage_fixture.h"

namespace {

using kv::test::ReadBytes;
using Texts = std::vector<std::string>;

// A loop-device card in a folder that is the working one, a boot image
// beside it, the label that names the card, and its first MiB as it was.
struct LoopCard {
    kv::test::TestDisk disk;
    std::string image;
    std::string label;
    std::string before;

    bool make(unsigned seed, std::string* why)
    {
        if (!disk.make(kv::test::Target::Loop, 64ull << 20, false, why))
            return false;
        EXPECT_EQ(chdir(disk.folder().c_str()), 0);
        image = disk.folder() + "/boot.bin";
        std::ofstream(image, std::ios::binary) << kv::test::RandomBytes(4096, seed);
        label = "SD-card" + std::to_string(disk.number()) + ":a";
        before = ReadBytes(disk.image(), 0, 1 << 20);
        return true;
    }
};

// A loop device is a fixed disk to the host: no card volume qualifies, so the
// format step has no drive. Partitioning and the image write run for real.
TEST(MakeOnHost, PartitionThenImageOnALoopDevice)
{
    kv::test::TestDisk disk;
    std::string why;
    if (!disk.make(kv::test::Target::Loop, 64ull << 20, false, &why))
        GTEST_SKIP() << why;
    ASSERT_EQ(chdir(disk.folder().c_str()), 0);
    std::string label = "SD-card" + std::to_string(disk.number()) + ":a";
    std::string image = disk.folder() + "/boot.bin";
    std::string bytes = kv::test::RandomBytes(100 * 1024 + 3, 11);
    std::ofstream(image, std::ios::binary) << bytes;

    // One operator at a time: each answers every box that appears while it lives.
    {
        kv::test::Operator partition;
        partition.runMainDialog([&](CKavrinoDlg& dlg) {
            kv::test::Click(dlg, IDC_CHECK_PARTITION);
            kv::test::TypeInto(dlg, IDC_COMBO_DISK, label);
            kv::test::Click(dlg, IDC_BUTTON_MAKE);
        });
        EXPECT_EQ(partition.texts(), (Texts{"Partition has been finished，start to format the disk!",
                                            "last format error!"}));
    }
    std::string table = kv::test::Run({"sfdisk", "-d", disk.image()}).out;
    EXPECT_NE(table.find("start=       32130, size=       96390, type=b, bootable"),
              std::string::npos) << table;

    kv::test::Operator write;
    write.setOnModal(kv::test::Operator::PickFile(image));
    write.runMainDialog([&](CKavrinoDlg& dlg) {
        kv::test::Click(dlg, IDC_BUTTON_OPEN);
        kv::test::TypeInto(dlg, IDC_COMBO_DISK, label);
        kv::test::Click(dlg, IDC_BUTTON_MAKE);
    });
    EXPECT_EQ(write.texts(), Texts{"Success！"});
    std::string written = ReadBytes(disk.image(), 0, bytes.size());
    EXPECT_EQ(written.substr(0, 446), bytes.substr(0, 446));
    EXPECT_EQ(written.substr(512), bytes.substr(512));
    // The card keeps its partition entries; the disk signature at 440 is the image's.
    table = kv::test::Run({"sfdisk", "-d", disk.image()}).out;
    EXPECT_NE(table.find("start=       32130, size=       96390, type=b, bootable"),
              std::string::npos) << table;
}

// A file system on the card, mounted where the desktop mounts media: a raw
// write over it is refused, and repartitioning unmounts it before the table
// is replaced. (A disk mounted anywhere else would be one the system uses.)
TEST(MakeOnHost, MountedCardIsProtectedThenReleased)
{
    kv::test::TestDisk disk;
    std::string why;
    if (!disk.make(kv::test::Target::Loop, 64ull << 20, false, &why))
        GTEST_SKIP() << why;
    ASSERT_EQ(chdir(disk.folder().c_str()), 0);
    std::string mountPoint = "/media/kavrino-test-XXXXXX";
    if (!mkdtemp(mountPoint.data()))
        GTEST_SKIP() << "no folder for media mounts here";
    struct Unmount {
        std::string point;
        ~Unmount()
        {
            kv::test::Run({"umount", point});
            rmdir(point.c_str());
        }
    } unmount{mountPoint};
    ASSERT_EQ(kv::test::Run({"mkfs.ext4", "-q", disk.loopDevice()}).exitCode, 0);
    if (kv::test::Run({"mount", disk.loopDevice(), mountPoint}).exitCode != 0)
        GTEST_SKIP() << "cannot mount a file system here";
    const std::string number = std::to_string(disk.number());
    const std::string before = ReadBytes(disk.image(), 0, 4096);

    int written = 0;
    int partitioned = -1;
    kv::test::Operator op;
    op.runMainDialog([&](CKavrinoDlg& dlg) {
        std::string sector(512, '\x42');
        written = dlg.WriteSectors(2, 1, number.c_str(), sector.data());
        EXPECT_EQ(ReadBytes(disk.image(), 0, 4096), before);
        partitioned = dlg.PartitionDisk(number.c_str());
    });
    EXPECT_EQ(written, 1);
    EXPECT_EQ(partitioned, 0);
    EXPECT_EQ(op.texts(),
              Texts{"Writing the card failed: it may hold only part of the image. Make it again."});
    EXPECT_EQ(kv::test::ReadFile("/proc/self/mountinfo").find(mountPoint), std::string::npos);
    std::string table = kv::test::Run({"sfdisk", "-d", disk.image()}).out;
    EXPECT_NE(table.find("start=       32130, size=       96390, type=b, bootable"),
              std::string::npos) << table;
}

// A disk keeps its number while it stays attached: a loop device attached
// after the list, with a name that sorts before the card's, takes a new
// number, and Make still writes the card it was given.
TEST(MakeOnHost, ANewDiskDoesNotTakeTheCardsNumber)
{
    kv::test::ExtraLoop placeholder;
    kv::test::TestDisk disk;
    std::string why;
    const std::string spare = kv::test::makeTempDir();
    std::ofstream(spare + "/other.img").close();
    std::filesystem::resize_file(spare + "/other.img", 8u << 20);
    const bool lower = placeholder.attach(spare + "/other.img");  // holds a name below the card's
    if (!disk.make(kv::test::Target::Loop, 64ull << 20, false, &why))
        GTEST_SKIP() << why;
    const std::string freed = placeholder.device();
    placeholder.detach();
    ASSERT_EQ(chdir(disk.folder().c_str()), 0);
    const std::string image = disk.folder() + "/boot.bin";
    const std::string bytes = kv::test::RandomBytes(4096, 5);
    std::ofstream(image, std::ios::binary) << bytes;
    const std::string label = "SD-card" + std::to_string(disk.number()) + ":a";

    kv::test::ExtraLoop other;
    kv::test::Operator op;
    op.setOnModal(kv::test::Operator::PickFile(image));
    op.runMainDialog([&](CKavrinoDlg& dlg) {
        ASSERT_TRUE((lower && other.attach(spare + "/other.img", freed)) || other.attach(spare + "/other.img"));
        kv::test::Click(dlg, IDC_BUTTON_OPEN);
        kv::test::TypeInto(dlg, IDC_COMBO_DISK, label);
        kv::test::Click(dlg, IDC_BUTTON_MAKE);
    });
    EXPECT_EQ(op.texts(), Texts{"Success！"});
    EXPECT_EQ(ReadBytes(disk.image(), 0, 446), bytes.substr(0, 446));
    EXPECT_EQ(ReadBytes(spare + "/other.img", 0, 1 << 20), std::string(1 << 20, '\0'));
    other.detach();
    kv::test::removeTree(spare);
}

// The card is pulled between the list and Make: its number names nothing,
// the read of sector 0 says so, and nothing is written anywhere.
TEST(MakeOnHost, APulledCardsNumberNamesNothing)
{
    LoopCard card;
    std::string why;
    if (!card.make(6, &why))
        GTEST_SKIP() << why;
    kv::test::Operator op;
    op.setOnModal(kv::test::Operator::PickFile(card.image));
    op.runMainDialog([&](CKavrinoDlg& dlg) {
        kv::test::Click(dlg, IDC_BUTTON_OPEN);
        card.disk.detach();
        kv::test::TypeInto(dlg, IDC_COMBO_DISK, card.label);
        kv::test::Click(dlg, IDC_BUTTON_MAKE);
    });
    EXPECT_EQ(op.texts(), Texts{"nonexistence disk or disk error！"});
    EXPECT_EQ(ReadBytes(card.disk.image(), 0, 1 << 20), card.before);
}

// Another card put in the reader between the read of sector 0 and the write
// (the loop device re-attached to another file) within one Make: neither
// card is written, and the failed open's message follows.
TEST(MakeOnHost, AMediumSwappedWithinOneMakeIsNotWritten)
{
    LoopCard card;
    std::string why;
    if (!card.make(8, &why))
        GTEST_SKIP() << why;
    const std::string other = card.disk.folder() + "/other.img";
    std::ofstream(other).close();
    std::filesystem::resize_file(other, 64u << 20);
    const std::string name = card.disk.loopDevice();

    kv::test::ExtraLoop swapped;
    kv::test::Operator op;
    op.setOnModal(kv::test::Operator::PickFile(card.image));
    op.runMainDialog([&](CKavrinoDlg& dlg) {
        kv::test::Click(dlg, IDC_BUTTON_OPEN);
        kv::test::TypeInto(dlg, IDC_COMBO_DISK, card.label);
        kv::storage::fault::beforeCreateFile(2, [&] {
            card.disk.detach();
            swapped.attach(other, name);
        });
        kv::test::Click(dlg, IDC_BUTTON_MAKE);
    });
    kv::storage::fault::clear();
    EXPECT_EQ(op.texts(), Texts{"nonexistence disk or disk error！"});
    EXPECT_EQ(ReadBytes(other, 0, 1 << 20), std::string(1 << 20, '\0'));
    EXPECT_EQ(ReadBytes(card.disk.image(), 0, 1 << 20), card.before);
}

}  // namespace
