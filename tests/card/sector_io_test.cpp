// Whole-sector reads and writes of a physical disk, and how they fail.
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

#include "app/OrvaldeMakerDlg.h"
#include "platform/storage/fault.h"
#include "support/operator.h"
#include "support/sandbox.h"

namespace {

using kv::test::Operator;
using kv::test::ReadBytes;
using kv::test::Sandbox;
namespace fault = kv::storage::fault;
using Texts = std::vector<std::string>;

// kNoDisk is shown when the disk is missing or will not open. The other two texts are shown when a
// transfer fails, falls short or starts at 2 GiB or beyond.
const char* const kNoDisk = "nonexistence disk or disk error！";
const char* const kReadFailed = "Reading the card failed: the image has not been written.";
const char* const kWriteFailed =
    "Writing the card failed: it may hold only part of the image. Make it again.";

class SectorTest : public testing::Test {
protected:
    void SetUp() override
    {
        fault::clear();
        sandbox_.folder("c");
        // 4 MiB, which is 8,192 sectors.
        card_ = sandbox_.image("card.img", 4 * 1024 * 1024);
        std::string pattern;
        // The first 4,096 bytes, eight sectors, get a varying pattern, so a test can compare bytes
        // outside the sectors a call names against what they were.
        for (int i = 0; i < 4096; ++i)
            pattern += static_cast<char>(i * 7 + 1);
        kv::test::WriteBytes(card_, 0, pattern);
        sandbox_.describe("[system]\nroot = c\ndevice = 0\n[disk 1]\nimage = card.img\nremovable = yes\n");
        ASSERT_EQ(chdir(sandbox_.folder("work").c_str()), 0);
    }
    void TearDown() override { fault::clear(); }

    // Runs `step` on a live main dialog, the faults of `inject` applying from
    // then on, and returns the boxes it showed.
    Texts WithDialog(const std::function<void(CKavrinoDlg&)>& step,
                     const std::function<void()>& inject = [] {})
    {
        fault::clear();
        Operator op;
        op.runMainDialog([&](CKavrinoDlg& dlg) {
            // The faults are set only once the dialog is up, so starting the dialog meets none of
            // them.
            inject();
            step(dlg);
        });
        return op.texts();
    }

    Sandbox sandbox_;
    std::string card_;
};

TEST_F(SectorTest, ReadReturnsTheSectorsAsked)
{
    std::string got;
    Texts boxes = WithDialog([&](CKavrinoDlg& dlg) {
        // Sectors 2 to 4 are bytes 1,024 to 2,559. The caller owns the returned buffer and
        // releases it with free.
        char* sectors = dlg.ReadSectors(2, 3, "1");
        ASSERT_NE(sectors, nullptr);
        got.assign(sectors, 3 * 512);
        free(sectors);
    });
    EXPECT_EQ(boxes, Texts{});
    EXPECT_EQ(got, ReadBytes(card_, 1024, 3 * 512));
}

TEST_F(SectorTest, WriteReplacesExactlyItsSectors)
{
    std::string before = ReadBytes(card_, 0, 8192);
    std::string bytes(2 * 512, '\x42');
    int result = -1;
    // Sectors 1 and 2 are bytes 512 to 1,535. Only they change within the first 8 KiB, and a
    // result of 0 means success.
    EXPECT_EQ(WithDialog([&](CKavrinoDlg& dlg) { result = dlg.WriteSectors(1, 2, "1", bytes.data()); }),
              Texts{});
    EXPECT_EQ(result, 0);
    std::string expected = before;
    expected.replace(512, 1024, bytes);
    EXPECT_EQ(ReadBytes(card_, 0, 8192), expected);
}

TEST_F(SectorTest, Failures)
{
    // Each case runs a read and then a write under the same faults. A failed read returns null, a
    // failed write returns 1, and the read's box comes before the write's.
    struct Case {
        const char* name;
        std::function<void()> inject;
        const char* disk;
        DWORD start;
        Texts readBoxes;
        Texts writeBoxes;
    } cases[] = {
        {"no such disk", [] {}, "9", 0, {kNoDisk}, {kNoDisk}},
        {"disk refuses to open", [] { fault::failOpenDisk(1, ERROR_ACCESS_DENIED); }, "1", 0,
         {kNoDisk}, {kNoDisk}},
        {"transfer fails",
         [] {
             fault::failRead(1, ERROR_READ_FAULT);
             fault::failWrite(1, ERROR_WRITE_FAULT);
         },
         "1", 0, {kReadFailed}, {kWriteFailed}},
        {"transfer falls short",
         [] {
             fault::shortRead(1, 512);
             fault::shortWrite(1, 512);
         },
         "1", 0, {kReadFailed}, {kWriteFailed}},
        {"beyond 2 GiB", [] {}, "1", 4194304, {kReadFailed}, {kWriteFailed}},
    };
    std::string data(2 * 512, '\x11');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string before = ReadBytes(card_, 0, 4096);
        // Starts non-null, so the null check shows that ReadSectors itself returned null.
        char* read = reinterpret_cast<char*>(1);
        int written = 0;
        Texts boxes = WithDialog([&](CKavrinoDlg& dlg) {
            read = dlg.ReadSectors(c.start, 2, c.disk);
            written = dlg.WriteSectors(c.start, 2, c.disk, data.data());
        }, c.inject);
        EXPECT_EQ(read, nullptr);
        EXPECT_EQ(written, 1);
        Texts expected = c.readBoxes;
        expected.insert(expected.end(), c.writeBoxes.begin(), c.writeBoxes.end());
        EXPECT_EQ(boxes, expected);
        // A write that falls short may already have changed part of the card, so only the other
        // cases compare the whole region.
        if (std::string(c.name) != "transfer falls short") {
            EXPECT_EQ(ReadBytes(card_, 0, 4096), before);
        }
        int opens = 0;
        for (const fault::Event& event : fault::log())
            opens += event.kind == fault::Kind::Open && event.ok;
        // Every open that succeeded was closed again, in each case.
        EXPECT_EQ(fault::count(fault::Kind::Close), opens);
    }
    // Out of reach: the disk is not even opened.
    WithDialog([&](CKavrinoDlg& dlg) {
        // Cleared inside the dialog so the open count covers this read alone. A start of 4,194,304
        // sectors, exactly 2 GiB, is refused before any open.
        fault::clear();
        free(dlg.ReadSectors(4194304, 1, "1"));
    });
    EXPECT_EQ(fault::count(fault::Kind::Open), 0);
}

TEST_F(SectorTest, LastReachableSector)
{
    // 4,194,304 sectors of 512 bytes make exactly 2 GiB. Sector 4,194,303 is the last one wholly
    // below that bound, and it still reads.
    sandbox_.image("card.img", 4194304ULL * 512);
    kv::test::WriteBytes(card_, 4194303ULL * 512, std::string(512, '\x33'));
    std::string got;
    WithDialog([&](CKavrinoDlg& dlg) {
        char* sector = dlg.ReadSectors(4194303, 1, "1");
        ASSERT_NE(sector, nullptr);
        got.assign(sector, 512);
        free(sector);
    });
    EXPECT_EQ(got, std::string(512, '\x33'));
}

}  // namespace
