// The demo machine that the run command makes, used as a newcomer would:
// choose the first card, open the sample boot image beside the work folder,
// press "Make". The card then starts with the sample, merged with its own
// partition table and boot signature.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/OrvaldeMakerDlg.h"
#include "support/operator.h"
#include "support/sandbox.h"

namespace {

using kv::test::ReadBytes;
using kv::test::ReadFile;

TEST(DemoMachine, MakesACardFromTheSampleImage) {
    kv::test::Sandbox sandbox;
    const std::string demo = sandbox.path("demo");
    const auto made = kv::test::Run({KAVRINO_DEMO_SCRIPT, demo});
    ASSERT_EQ(made.exitCode, 0) << made.out;
    const std::string sample = ReadFile(demo + "/sample-boot.bin");
    ASSERT_EQ(sample.size(), 4096u);
    EXPECT_EQ(sample.rfind("KAVRINO SAMPLE BOOT IMAGE", 0), 0u);
    const std::string card = demo + "/card1.img";
    const std::string tableBefore = ReadBytes(card, 446, 66);

    setenv("KAVRINO_MACHINE", demo.c_str(), 1);
    ASSERT_EQ(chdir((demo + "/work").c_str()), 0);
    kv::test::Operator op;
    op.setOnModal(kv::test::Operator::PickFile(demo + "/sample-boot.bin"));
    op.runMainDialog([](CKavrinoDlg& dlg) {
        kv::test::Choose(dlg, IDC_COMBO_DISK, "SD-card1:D");
        kv::test::Click(dlg, IDC_BUTTON_OPEN);
        kv::test::Click(dlg, IDC_BUTTON_MAKE);
    });
    ASSERT_EQ(chdir("/"), 0);

    EXPECT_EQ(op.texts(), std::vector<std::string>{"Success！"});
    const std::string written = ReadBytes(card, 0, 4608);
    EXPECT_EQ(written.substr(0, 446), sample.substr(0, 446));
    EXPECT_EQ(written.substr(446, 66), tableBefore);
    EXPECT_EQ(written.substr(512, 3584), sample.substr(512));
    EXPECT_EQ(written.substr(4096), std::string(512, '\0'));
}

}  // namespace
