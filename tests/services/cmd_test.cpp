// The command interpreter on a sandbox machine, run as the probe runs it.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/paths/paths.h"
#include "services/stalling_file.h"
#include "support/sandbox.h"

namespace {

// D: FAT32 with files, E: FAT16 and empty, F: unformatted, R: a folder
// drive, N: a slot without a medium.
class CmdTest : public ::testing::Test {
protected:
    // Starting sectors of the first two partitions in the table below; multiplied by 512 they give
    // the byte offsets that mtools and mdir are pointed at, e.g. 2048 × 512 = 1048576.
    static constexpr uint64_t kFat32Start = 2048, kFat16Start = 100352;

    // The card gets three partitions: the first formatted FAT32 (D:), the second FAT16 (E:), and
    // the third, of type c, left unformatted (F:). The block counts passed to mkfs.fat are in KiB,
    // so 49152 KiB is 98304 sectors and 16384 KiB is 32768 sectors, each filling its partition
    // exactly.
    void SetUp() override
    {
        // Set with overwrite so that mtools, run in child processes, skips its consistency checks
        // of the freshly made FAT.
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        c = box.folder("c");
        box.folder("r/sub");
        std::ofstream(box.path("r/readme.txt")) << "hello";
        // 80 MiB is 163840 sectors; the last partition ends at 133120 + 16384 = 149504, inside the
        // image.
        img = box.image("card.img", 80ull << 20);
        box.partition("card.img",
                      "label: dos\n"
                      "start=2048, size=98304, type=c\n"
                      "start=100352, size=32768, type=6\n"
                      "start=133120, size=16384, type=c\n");
        // `-s 1` gives one sector per cluster; --offset counts 512-byte sectors, not bytes.
        Must({"mkfs.fat", "-F", "32", "-s", "1", "-n", "CARD", "--offset", std::to_string(kFat32Start), img, "49152"});
        Must({"mkfs.fat", "-F", "16", "--offset", std::to_string(kFat16Start), img, "16384"});
        std::ofstream(box.path("hello.txt")) << "hello, card";
        // The "@@" suffix is mtools' way of naming a file system at a byte offset inside an image.
        std::string fat32 = img + "@@" + std::to_string(kFat32Start * 512);
        Must({"mcopy", "-i", fat32, box.path("hello.txt"), "::/hello.txt"});
        // A name that needs a long-name entry, so the listing test can check that long names come
        // through.
        Must({"mcopy", "-i", fat32, box.path("hello.txt"), "::/A Long File Name.txt"});
        Must({"mmd", "-i", fat32, "::/BOOT"});
        // One machine.ini shared by every test: disk 1 is the card, R is a folder drive over r,
        // and N is a slot with no medium.
        box.describe("[system]\nroot = c\n\n"
                     "[disk 1]\nimage = card.img\nremovable = yes\n\n"
                     "[drive R]\ntype = removable\nroot = r\n\n"
                     "[drive N]\ntype = removable\nmedium = no\n");
    }

    static void Must(const std::vector<std::string>& argv)
    {
        kv::test::RunResult r = kv::test::Run(argv);
        ASSERT_EQ(r.exitCode, 0) << argv[0] << ": " << r.out;
    }

    // Runs kavrino-cmd; standard output goes wherever the command redirects
    // it, so `out` holds what the interpreter wrote to standard error (and
    // to standard output when nothing redirected it).
    static kv::test::RunResult Cmd(std::vector<std::string> args)
    {
        // KAVRINO_BIN, when set, names the folder holding kavrino-cmd; otherwise the folder of
        // this test executable is used.
        const char* bin = std::getenv("KAVRINO_BIN");
        args.insert(args.begin(), (bin ? std::string(bin) : kv::paths::ExecutableFolder()) + "/kavrino-cmd");
        // An interpreter that blocks (on a FIFO, say) fails its case instead of the run.
        args.insert(args.begin(), {"timeout", "60"});
        return kv::test::Run(args);
    }

    kv::test::Sandbox box;
    std::string c, img;
};

TEST_F(CmdTest, DirListsWhatTheDriveHoldsAndComplainsOnlyOnStandardError)
{
    const struct {
        const char* drive;
        int exitCode;
        const char* complaint;  // "" none
        bool listing;
    } cases[] = {
        {"D:\\", 0, "", true},
        {"E:\\", 1, "File Not Found\n", true},  // formatted but empty: the header is still listed
        {"F:\\", 1, "The volume does not contain a recognized file system.\n", false},
        {"R:\\", 0, "", true},
        {"r:", 0, "", true},
        {"N:\\", 1, "The device is not ready.\n", false},
        {"Q:\\", 1, "The system cannot find the path specified.\n", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.drive);
        // Pre-filled so each case shows the target is emptied even when dir fails (F:, N:, Q:
        // expect an empty listing without the old text).
        std::ofstream(c + "/out") << "left over from an earlier run";
        kv::test::RunResult r = Cmd({"/C", "dir", k.drive, ">", "C:\\out"});
        EXPECT_EQ(r.exitCode, k.exitCode);
        EXPECT_EQ(r.out, k.complaint);
        std::string listing = kv::test::ReadFile(c + "/out");
        EXPECT_EQ(!listing.empty(), k.listing) << listing;
        EXPECT_EQ(listing.find("left over"), std::string::npos);
    }
}

// The boot sector is written over the third partition's first sector, at 133120 × 512 bytes, the
// unformatted F: drive.
TEST_F(CmdTest, BootSectorClaimingMoreThanTheVolumeIsNotBelieved)
{
    // A FAT of 1.05 GB on a 15 MiB volume.
    std::string boot = kv::test::ReadFile(KAVRINO_FUZZ_REGRESSIONS "/card_image/fat-larger-than-volume.bin");
    ASSERT_EQ(boot.size(), 512u);
    kv::test::WriteBytes(img, 133120ull * 512, boot);

    kv::test::RunResult r = Cmd({"/C", "dir", "F:\\", ">", "C:\\out"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "The volume does not contain a recognized file system.\n");
    struct rusage usage {};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    // ru_maxrss is in KiB on Linux, so this bounds the largest finished child at 256 MiB; the
    // children from SetUp count as well.
    EXPECT_LT(usage.ru_maxrss, 256 * 1024) << "KiB at most in one child";
}

// Cross-checks the listing against mtools' own reading of the same FAT32 partition.
TEST_F(CmdTest, FatListingNamesWhatAnOutsideReaderSees)
{
    ASSERT_EQ(Cmd({"/C", "dir", "D:\\", ">", "C:\\out"}).exitCode, 0);
    std::string listing = kv::test::ReadFile(c + "/out");
    EXPECT_NE(listing.find(" Volume in drive D is CARD"), std::string::npos) << listing;
    EXPECT_NE(listing.find(" Directory of D:\\"), std::string::npos);
    EXPECT_NE(listing.find("<DIR>          BOOT\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("2 File(s)"), std::string::npos) << listing;
    EXPECT_NE(listing.find("1 Dir(s)"), std::string::npos) << listing;

    // `-b` prints bare paths one per line, folders with a trailing slash.
    kv::test::RunResult mdir = kv::test::Run({"mdir", "-b", "-i", img + "@@" + std::to_string(kFat32Start * 512), "::/"});
    ASSERT_EQ(mdir.exitCode, 0) << mdir.out;
    std::istringstream names(mdir.out);
    int seen = 0;
    for (std::string line; std::getline(names, line);) {
        if (!line.empty() && line.back() == '/')
            line.pop_back();  // mdir marks folders with a trailing slash
        // When a line holds no '/', rfind gives npos and npos + 1 wraps to 0, taking the whole
        // line; "::/BOOT/" becomes "BOOT".
        std::string name = line.substr(line.rfind('/') + 1);
        EXPECT_NE(listing.find(" " + name + "\n"), std::string::npos) << name << "\n" << listing;
        ++seen;
    }
    // Three entries were put there: hello.txt, the long name and BOOT.
    EXPECT_EQ(seen, 3);
}

// exFAT and NTFS, which the kernel here may or may not mount, list at
// least their header (label and serial as the system's prober reads them);
// ext4 is no file system that "dir" knows.
TEST_F(CmdTest, ExfatAndNtfsVolumesAreListedAndExt4IsNot)
{
    // Each volume is 65536 sectors (32 MiB); card2 follows card.img, so its partitions take the
    // next letters G:, H: and I:.
    const uint64_t kSize = 65536;
    std::string card = box.image("card2.img", 100ull << 20);
    box.partition("card2.img", "label: dos\n"
                               "start=2048, size=65536, type=7\n"
                               "start=67584, size=65536, type=7\n"
                               "start=133120, size=65536, type=7\n");
    box.format("card2.img", 2048, kSize, "exfat", "EXCARD");
    box.format("card2.img", 67584, kSize, "ntfs", "NTCARD");
    box.format("card2.img", 133120, kSize, "ext4", "LINUX");
    box.describe("[system]\nroot = c\n\n[disk 1]\nimage = card.img\nremovable = yes\n\n"
                 "[disk 2]\nimage = card2.img\nremovable = yes\n");
    const struct {
        const char* drive;
        uint64_t start;
        const char* label;  // nullptr: not recognised
    } cases[] = {{"G:\\", 2048, "EXCARD"}, {"H:\\", 67584, "NTCARD"}, {"I:\\", 133120, nullptr}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.drive);
        kv::test::RunResult r = Cmd({"/C", "dir", k.drive, ">", "C:\\out"});
        std::string listing = kv::test::ReadFile(c + "/out");
        EXPECT_EQ(r.exitCode, 1);  // the new volumes' roots are empty
        if (!k.label) {
            EXPECT_EQ(r.out, "The volume does not contain a recognized file system.\n");
            EXPECT_EQ(listing, "");
            continue;
        }
        EXPECT_EQ(r.out, "File Not Found\n");
        // rfind at position 0 only matches at the start, so this requires the header to be the
        // listing's very first line.
        EXPECT_EQ(listing.rfind(std::string(" Volume in drive ") + k.drive[0] + " is " + k.label + "\n", 0), 0u)
            << listing;
        kv::test::RunResult uuid = kv::test::Run({"blkid", "-p", "-O", std::to_string(k.start * 512), "-S",
                                                  std::to_string(kSize * 512), "-o", "value", "-s", "UUID", card},
                                                 "", false);
        ASSERT_GE(uuid.out.size(), 9u) << uuid.out;
        // The serial is the UUID's last eight hex digits split four and four: an exFAT UUID
        // "1234-ABCD" gives "1234ABCD" and then "1234-ABCD"; a 16-digit NTFS UUID ending
        // "89ABCDEF" gives "89AB-CDEF".
        std::string hex = uuid.out.substr(0, uuid.out.find('\n'));
        hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
        std::string serial = hex.substr(hex.size() - 8, 4) + "-" + hex.substr(hex.size() - 4);
        EXPECT_NE(listing.find(" Volume Serial Number is " + serial + "\n"), std::string::npos) << listing;
        EXPECT_NE(listing.find(std::string(" Directory of ") + k.drive[0] + ":\\"), std::string::npos);
    }
}

// StallingFile serves reads until the first 512 bytes have been given, then blocks; the skip
// covers hosts where it cannot be set up.
TEST_F(CmdTest, CardThatStopsAnsweringEndsAsADriveThatIsNotReadyWithinTheLimit)
{
    // The card answers for its partition table, then never again.
    kv::test::StallingFile card(img, box.folder("stalled"), 512);
    if (!card.failure().empty())
        GTEST_SKIP() << card.failure();
    box.describe("[system]\nroot = c\n\n[disk 1]\nimage = " + card.path() + "\nremovable = yes\n");
    // Inherited by the child; unset right after so later tests run with the interpreter's default
    // limit.
    setenv("KAVRINO_CMD_TIMEOUT", "1.5", 1);
    kv::test::RunResult r = Cmd({"/C", "dir", "D:\\", ">", "C:\\out"});
    unsetenv("KAVRINO_CMD_TIMEOUT");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "The device is not ready.\n");
    EXPECT_EQ(kv::test::ReadFile(c + "/out"), "");
    EXPECT_GT(card.stalledReads(), 0);
    // The run must wait out the 1.5 s limit yet end well before the outer 60 s timeout.
    EXPECT_GE(r.seconds, 1.5);
    EXPECT_LT(r.seconds, 10);  // the stalled read itself never ends
}

// Each argument list splits the same redirection differently; args[2] in the message tells which
// form failed.
TEST_F(CmdTest, RedirectionFormsTheWindowsParserLeavesJoined)
{
    for (std::vector<std::string> args : {std::vector<std::string>{"/C", "dir", "R:\\>C:\\out"},
                                          {"/C", "dir", "R:\\", ">C:\\out"},
                                          {"/c", "DIR", "R:\\>", "C:\\out"},
                                          {"/C", ">", "C:\\out", "dir", "R:\\"}}) {
        // Removed before every form so a listing from the previous form cannot satisfy the check.
        std::remove((c + "/out").c_str());
        EXPECT_EQ(Cmd(args).exitCode, 0) << args[2];
        EXPECT_NE(kv::test::ReadFile(c + "/out").find("readme.txt"), std::string::npos) << args[2];
    }
}

TEST_F(CmdTest, UncreatableTargetStopsBeforeTheCommandRuns)
{
    // The folder C:\missing does not exist, so the target cannot be opened and the command must
    // not run.
    kv::test::RunResult r = Cmd({"/C", "dir", "R:\\", ">", "C:\\missing\\out"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "The system cannot find the path specified.\n");  // and no listing
}

TEST_F(CmdTest, AnythingElseIsRefused)
{
    // In order: no arguments, /K, another command, a subfolder, a switch, a dangling redirection,
    // and two redirections.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"/K", "dir", "R:\\"},
        {"/C", "del", "R:\\readme.txt"},
        {"/C", "dir", "R:\\sub"},
        {"/C", "dir", "/w", "R:\\"},
        {"/C", "dir", "R:\\", ">"},
        {"/C", "dir", "R:\\", ">", "C:\\a", ">", "C:\\b"},
    };
    for (const auto& args : cases) {
        kv::test::RunResult r = Cmd(args);
        // For the empty case args has no second element, hence the "(none)" label.
        EXPECT_NE(r.exitCode, 0) << (args.size() > 1 ? args[1] : "(none)");
        EXPECT_FALSE(r.out.empty());
    }
    // The file still exists, so the refused del did not run.
    EXPECT_TRUE(std::ifstream(box.path("r/readme.txt")).good());
}

TEST_F(CmdTest, ListingTargetThatIsNoRegularFileIsRefused)
{
    // The symlink points outside the C: root; the check at the end shows nothing was written
    // through it.
    std::ofstream(box.path("precious")) << "precious";
    ASSERT_EQ(symlink(box.path("precious").c_str(), (c + "/link").c_str()), 0);
    ASSERT_EQ(mkfifo((c + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((c + "/folder").c_str(), 0700), 0);
    // A FIFO would block an open for writing; the outer timeout turns such a hang into a failed
    // case.
    for (const char* target : {"C:\\link", "C:\\fifo", "C:\\folder"}) {
        SCOPED_TRACE(target);
        kv::test::RunResult r = Cmd({"/C", "dir", "R:\\", ">", target});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "Access is denied.\n");
    }
    EXPECT_EQ(kv::test::ReadFile(box.path("precious")), "precious");
    struct stat st {};
    // lstat, not stat, so the link itself is checked: it must still be a link, not replaced by a
    // regular file.
    ASSERT_EQ(lstat((c + "/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

}  // namespace
