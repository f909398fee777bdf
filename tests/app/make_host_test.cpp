// "Make" on the host machine, on a loop device standing in for a card.
// Skipped where loop devices cannot be attached.
#include <unistd.h>

#include <fstream>
#include <gtest/gtest.h>

#include "app/OrvaldeMakerDlg.h"
#include "app/make_fixture.h"
#include "storage/storage_fixture.h"

namespace {

using kv::test::ReadBytes;
using Texts = std::vector<std::string>;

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

}  // namespace
