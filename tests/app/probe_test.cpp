// Choosing a card in the disk list probes it with a hidden "dir" of its root.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "app/OrvaldeMakerDlg.h"
#include "support/operator.h"
#include "support/sandbox.h"

namespace {

using kv::test::Operator;
using kv::test::Sandbox;
using Texts = std::vector<std::string>;

const uint64_t kMiB = 1024 * 1024;

// Disk 1: a card with a FAT32 volume (D:) when `formatted`, else a partition
// without a file system. Disk 2: a card without partitions ("SD-card2:a").
// Disk 3: a disk whose only volume F: is a slot without a medium.
void DescribeCards(Sandbox& sandbox, bool formatted, const char* systemRoot = "c")
{
    sandbox.folder("c");
    std::string card = sandbox.image("card1.img", 40 * kMiB);
    sandbox.partition("card1.img", "label: dos\nstart=2048, type=c\n");
    if (formatted) {
        kv::test::RunResult mkfs = kv::test::Run({"mkfs.fat", "-F", "32", "-s", "1", "--offset=2048",
                                                  card, std::to_string((40 * 2048 - 2048) / 2)});
        ASSERT_EQ(mkfs.exitCode, 0) << mkfs.out;
    }
    sandbox.image("card2.img", 16 * kMiB);
    sandbox.image("disk3.img", 16 * kMiB);
    sandbox.describe(std::string("[system]\ndevice = 0\nroot = ") + systemRoot + R"(
[disk 1]
image = card1.img
removable = yes
[disk 2]
image = card2.img
removable = yes
[disk 3]
image = disk3.img
[drive F]
type = removable
device = 3
medium = no
)");
    ASSERT_EQ(chdir(sandbox.folder("work").c_str()), 0);
}

// The listing is deleted once read, so only its writing shows that the
// probe made one: watches a folder for writes to one file name.
class WriteWatch {
public:
    WriteWatch(const std::string& folder, std::string name)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::move(name))
    {
        EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_MODIFY), 0);
    }
    ~WriteWatch() { close(fd_); }

    bool written()
    {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && name_ == event->name)
                    seen_ = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return seen_;
    }

private:
    int fd_;
    std::string name_;
    bool seen_ = false;
};

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(CardProbe, CardThatListsLetsTheOperatorGoOn)
{
    Sandbox sandbox;
    DescribeCards(sandbox, true);
    // The executable lies on no drive, so the listing goes to the current drive's root.
    WriteWatch listing(sandbox.path("c"), "temporvaldeD");
    Operator op;
    op.runMainDialog([&](CKavrinoDlg& dlg) {
        kv::test::Choose(dlg, IDC_COMBO_DISK, "SD-card1:D");
        EXPECT_TRUE(dlg.GetDlgItem(IDC_BUTTON_MAKE)->IsWindowEnabled());
        EXPECT_FALSE(Operator::DialogEnded(dlg));
    });
    EXPECT_EQ(op.texts(), Texts{});
    EXPECT_TRUE(listing.written());
    EXPECT_FALSE(Exists(sandbox.path("c/temporvaldeD")));
}

TEST(CardProbe, NoCardEndsTheProgram)
{
    struct Case {
        const char* entry;
        bool formatted;
        const char* message;
    } cases[] = {
        {"SD-card1:D", false, "Please plugin  your SD-card: D"},  // no file system
        {"SD-card2:a", true, "Please plugin  your SD-card: a"},   // no such drive
        {"SD-card3:F", true, "Please plugin  your SD-card: F"},   // no medium
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Sandbox sandbox;
        DescribeCards(sandbox, c.formatted);
        std::string letter(1, c.entry[std::strlen(c.entry) - 1]);
        // A leftover listing of the same name is emptied, then deleted.
        std::ofstream(sandbox.path("c/temporvalde" + letter)) << "old listing\n";
        Operator op;
        bool makeEnabled = true;
        INT_PTR result = op.runMainDialog([&](CKavrinoDlg& dlg) {
            kv::test::Choose(dlg, IDC_COMBO_DISK, c.entry);
            makeEnabled = dlg.GetDlgItem(IDC_BUTTON_MAKE)->IsWindowEnabled();
        });
        EXPECT_EQ(op.texts(), Texts{c.message});
        EXPECT_FALSE(makeEnabled);
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_FALSE(Exists(sandbox.path("c/temporvalde" + letter)));
    }
}

// Cards as they are sold or as other systems leave them: every file system
// that the system lists natively counts as a card, anything else does not.
TEST(CardProbe, CardsOfEveryListableFileSystemArePresent)
{
    const struct {
        const char* fileSystem;  // "" none
        const char* partitionType;
        bool present;
    } cases[] = {
        {"fat32", "c", true}, {"fat16", "6", true},  {"exfat", "7", true},
        {"ntfs", "7", true},  {"ext4", "7", false}, {"", "7", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(*k.fileSystem ? k.fileSystem : "blank");
        Sandbox sandbox;
        sandbox.folder("c");
        sandbox.image("card1.img", 48 * kMiB);
        sandbox.partition("card1.img", std::string("label: dos\nstart=2048, size=65536, type=") + k.partitionType + "\n");
        if (*k.fileSystem)
            sandbox.format("card1.img", 2048, 65536, k.fileSystem, "CARD");
        sandbox.describe("[system]\ndevice = 0\nroot = c\n[disk 1]\nimage = card1.img\nremovable = yes\n");
        ASSERT_EQ(chdir(sandbox.folder("work").c_str()), 0);
        Operator op;
        bool makeEnabled = false;
        op.runMainDialog([&](CKavrinoDlg& dlg) {
            kv::test::Choose(dlg, IDC_COMBO_DISK, "SD-card1:D");
            makeEnabled = dlg.GetDlgItem(IDC_BUTTON_MAKE)->IsWindowEnabled();
        });
        EXPECT_EQ(op.texts(), k.present ? Texts{} : Texts{"Please plugin  your SD-card: D"});
        EXPECT_EQ(makeEnabled, k.present);
        EXPECT_FALSE(Exists(sandbox.path("c/temporvaldeD")));
    }
}

TEST(CardProbe, ListingThatCannotBeMadeCountsAsACard)
{
    Sandbox sandbox;
    DescribeCards(sandbox, false, "no-such-folder");
    Operator op;
    testing::internal::CaptureStderr();
    op.runMainDialog([&](CKavrinoDlg& dlg) {
        kv::test::Choose(dlg, IDC_COMBO_DISK, "SD-card1:D");
        EXPECT_TRUE(dlg.GetDlgItem(IDC_BUTTON_MAKE)->IsWindowEnabled());
    });
    // The interpreter ran and could not make the listing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "The system cannot find the path specified.\n");
    EXPECT_EQ(op.texts(), Texts{});
}

// A link or a FIFO planted at the listing's name: the listing cannot be
// made there, so the card counts as present; nothing is written through the
// link, nothing waits on the FIFO, and the planted entry is deleted.
TEST(CardProbe, PlantedListingIsNeverWrittenThroughNorWaitedOn)
{
    for (bool link : {true, false}) {
        SCOPED_TRACE(link ? "symbolic link" : "FIFO");
        Sandbox sandbox;
        DescribeCards(sandbox, true);
        std::string planted = sandbox.path("c/temporvaldeD"), target = sandbox.path("precious");
        std::ofstream(target) << "precious";
        ASSERT_EQ(link ? symlink(target.c_str(), planted.c_str()) : mkfifo(planted.c_str(), 0600), 0);
        Operator op;
        op.runMainDialog([&](CKavrinoDlg& dlg) {
            kv::test::Choose(dlg, IDC_COMBO_DISK, "SD-card1:D");
            EXPECT_TRUE(dlg.GetDlgItem(IDC_BUTTON_MAKE)->IsWindowEnabled());
        });
        EXPECT_EQ(op.texts(), Texts{});
        EXPECT_EQ(kv::test::ReadFile(target), "precious");
        struct stat st;
        EXPECT_NE(lstat(planted.c_str(), &st), 0);
    }
}

TEST(CardProbe, NoSelectionEndsInTheErrorBox)
{
    Sandbox sandbox;
    DescribeCards(sandbox, true);
    Operator op;
    op.runMainDialog([&](CKavrinoDlg& dlg) {
        dlg.GetDlgItem(IDC_BUTTON_MAKE)->EnableWindow(FALSE);
        CWnd* combo = dlg.GetDlgItem(IDC_COMBO_DISK);
        dlg.SendMessage(WM_COMMAND, (CBN_SELCHANGE << 16) | IDC_COMBO_DISK,
                        reinterpret_cast<LPARAM>(combo->GetSafeHwnd()));
        EXPECT_TRUE(dlg.GetDlgItem(IDC_BUTTON_MAKE)->IsWindowEnabled());
        EXPECT_FALSE(Operator::DialogEnded(dlg));
    });
    ASSERT_EQ(op.texts().size(), 1u);
    EXPECT_EQ(op.boxes()[0].caption, "app_tests");
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.path("c")))
        ADD_FAILURE() << "left behind: " << entry.path();
}

}  // namespace
