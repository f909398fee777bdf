// Whole-sector reads and writes on a disk, on a sandbox image and on a loop
// device of the host machine.
#include <gtest/gtest.h>

#include <numeric>

#include "platform/machine/machine.h"
#include "storage/storage_fixture.h"

using namespace kv::test;
namespace fault = kv::storage::fault;

namespace {

// 8 MiB is 16384 sectors of 512 bytes, small enough that every position in these tests fits a
// LONG.
constexpr uint64_t kDiskBytes = 8ull << 20;

// Runs each test on a fresh 8 MiB removable disk, once as a sandbox image and once as a loop
// device; when make cannot provide the target, the test is skipped with its reason.
class Transfer : public testing::TestWithParam<Target> {
protected:
    void SetUp() override
    {
        std::string why;
        if (!disk_.make(GetParam(), kDiskBytes, false, &why))
            GTEST_SKIP() << why;
        // Seams are cleared after make, and again in TearDown, so a test's seams never outlive it.
        fault::clear();
    }
    void TearDown() override
    {
        fault::clear();
        // Every handle must be closed by now; Closer does this for tests that leave through a
        // failed assertion.
        EXPECT_EQ(kv::win::OpenHandleCount(), 0);
    }

    // Opens the disk under test as \\.\PhysicalDriveN, sharing reads and writes unless told
    // otherwise.
    HANDLE open(DWORD access, DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE)
    {
        return CreateFileA(disk_.path().c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
    }

    // The values count up from seed and wrap after 255: pattern(3 * 512, 7) starts 7, 8, 9, and
    // byte 249 is 0.
    static std::vector<uint8_t> pattern(size_t bytes, uint8_t seed)
    {
        std::vector<uint8_t> data(bytes);
        std::iota(data.begin(), data.end(), seed);
        return data;
    }

    TestDisk disk_;
};

// Closes a handle at the end of a test, whatever the test's path.
struct Closer {
    HANDLE h;
    ~Closer()
    {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};

}  // namespace

// The image file is read directly, not through the handle, to show the write landed before
// WriteFile returned.
TEST_P(Transfer, WrittenSectorsAreInTheImageWhenWriteFileReturns)
{
    HANDLE h = open(GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    Closer closer{h};
    const auto data = pattern(3 * 512, 7);
    // SetFilePointer returns the low 32 bits of the new position; sector 5 begins at byte 2560.
    ASSERT_EQ(SetFilePointer(h, 5 * 512, nullptr, FILE_BEGIN), 5u * 512);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h, data.data(), DWORD(data.size()), &done, nullptr)) << GetLastError();
    EXPECT_EQ(done, data.size());
    EXPECT_EQ(readBytes(disk_.image(), 5 * 512, data.size()), data);

    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(SetFilePointer(h, 5 * 512, nullptr, FILE_BEGIN), 5u * 512);
    ASSERT_TRUE(ReadFile(h, back.data(), DWORD(back.size()), &done, nullptr));
    EXPECT_EQ(done, back.size());
    EXPECT_EQ(back, data);
}

// A transfer that would run past the end of the disk is refused whole: not
// even the sectors that fit move.
TEST_P(Transfer, PastTheEndNothingMoves)
{
    // The last two sectors get a known pattern, written straight to the image before the handle
    // opens, so any partial write would show.
    const auto before = pattern(1024, 9);
    writeBytes(disk_.image(), kDiskBytes - 1024, before);
    HANDLE h = open(GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Closer closer{h};
    const auto data = pattern(2048, 1);
    struct Case {
        const char* what;
        uint64_t position;
        DWORD count;
    } cases[] = {
        {"one sector over", kDiskBytes - 512, 1024},
        {"from the end", kDiskBytes, 512},
        {"beyond the end", kDiskBytes + 4096, 512},
        {"larger than the disk", 0, DWORD(kDiskBytes + 512)},
    };
    // The larger-than-the-disk write needs a source of kDiskBytes + 512 bytes; the other cases
    // take theirs from data.
    std::vector<uint8_t> large(kDiskBytes + 512);
    for (const Case& c : cases) {
        for (bool write : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (write ? " (write)" : " (read)"));
            std::vector<uint8_t> buffer(c.count, 0xEE);
            const void* source = c.count <= data.size() ? data.data() : large.data();
            ASSERT_EQ(SetFilePointer(h, LONG(c.position), nullptr, FILE_BEGIN), DWORD(c.position));
            // 99 shows whether a refused transfer resets the count to 0.
            DWORD done = 99;
            SetLastError(0);
            const BOOL ok = write ? WriteFile(h, source, c.count, &done, nullptr)
                                  : ReadFile(h, buffer.data(), c.count, &done, nullptr);
            EXPECT_FALSE(ok);
            EXPECT_EQ(GetLastError(), DWORD(ERROR_SECTOR_NOT_FOUND));
            EXPECT_EQ(done, 0u);
            // For reads this shows nothing was copied in; for writes the buffer is not used and
            // stays filled.
            EXPECT_EQ(buffer, std::vector<uint8_t>(c.count, 0xEE));
            // A refused transfer leaves the pointer where it was.
            EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), DWORD(c.position));
        }
    }
    EXPECT_EQ(readBytes(disk_.image(), kDiskBytes - 1024, 1024), before);

    // Up to the last sector is in reach.
    SetFilePointer(h, LONG(kDiskBytes - 1024), nullptr, FILE_BEGIN);
    DWORD done = 0;
    // From kDiskBytes - 1024, a 1024-byte transfer ends exactly at the disk's end, which is
    // allowed.
    ASSERT_TRUE(WriteFile(h, data.data(), 1024, &done, nullptr)) << GetLastError();
    EXPECT_EQ(done, 1024u);
    EXPECT_EQ(readBytes(disk_.image(), kDiskBytes - 1024, 1024),
              std::vector<uint8_t>(data.begin(), data.begin() + 1024));
    std::vector<uint8_t> back(1024);
    SetFilePointer(h, LONG(kDiskBytes - 1024), nullptr, FILE_BEGIN);
    ASSERT_TRUE(ReadFile(h, back.data(), 1024, &done, nullptr));
    EXPECT_EQ(done, 1024u);
    EXPECT_EQ(back, std::vector<uint8_t>(data.begin(), data.begin() + 1024));
}

// Each case is refused with its own error, and none of them reaches the image.
TEST_P(Transfer, RefusesWhatARawDeviceCannotDo)
{
    HANDLE reader = open(GENERIC_READ);
    HANDLE writer = open(GENERIC_WRITE);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    Closer c1{reader}, c2{writer};
    std::vector<uint8_t> buffer(1024, 0xEE);
    DWORD done = 0;
    struct Case {
        const char* what;
        HANDLE h;
        bool write;
        LONG position;
        DWORD count;
        DWORD error;
    };
    const Case cases[] = {
        {"write on a read handle", reader, true, 0, 512, ERROR_ACCESS_DENIED},
        {"read on a write handle", writer, false, 0, 512, ERROR_ACCESS_DENIED},
        {"part of a sector", reader, false, 0, 100, ERROR_INVALID_PARAMETER},
        {"unaligned position", reader, false, 100, 512, ERROR_INVALID_PARAMETER},
        {"unaligned write", writer, true, 512, 513, ERROR_INVALID_PARAMETER},
        {"no handle", INVALID_HANDLE_VALUE, false, 0, 512, ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        // For the no-handle case this seek fails too; only the transfer's error is checked.
        SetFilePointer(c.h, c.position, nullptr, FILE_BEGIN);
        const BOOL ok = c.write ? WriteFile(c.h, buffer.data(), c.count, &done, nullptr)
                                : ReadFile(c.h, buffer.data(), c.count, &done, nullptr);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // The fresh image's first two sectors are zero, so any write that slipped through would show
    // here.
    EXPECT_EQ(readBytes(disk_.image(), 0, 1024), std::vector<uint8_t>(1024, 0));
}

TEST_P(Transfer, SeekPositions)
{
    HANDLE h = open(GENERIC_READ);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Closer closer{h};
    EXPECT_EQ(SetFilePointer(h, 4096, nullptr, FILE_BEGIN), 4096u);
    // 4096 - 512 = 3584.
    EXPECT_EQ(SetFilePointer(h, -512, nullptr, FILE_CURRENT), 3584u);
    // 2 GiB as a low part alone is negative.
    EXPECT_EQ(SetFilePointer(h, LONG(0x80000000u), nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NEGATIVE_SEEK));
    // 3584 - 4096 would be negative, so the call fails.
    EXPECT_EQ(SetFilePointer(h, -4096, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NEGATIVE_SEEK));
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 3584u);  // unchanged by the failures
    LONG high = 1;
    // With a high part of 1 the target is 4294967808, far past the 8 MiB end, yet the seek
    // succeeds: the low part comes back and high keeps 1.
    EXPECT_EQ(SetFilePointer(h, 512, &high, FILE_BEGIN), 512u);
    EXPECT_EQ(high, 1);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    // FILE_END lands on the disk size, 8388608.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), DWORD(kDiskBytes));
}

TEST_P(Transfer, SharingBetweenHandlesAndProcesses)
{
    HANDLE shared = open(GENERIC_READ, FILE_SHARE_READ);  // refuses writers
    ASSERT_NE(shared, INVALID_HANDLE_VALUE);
    struct Case {
        DWORD access;
        DWORD share;
        bool opens;
    };
    // The open handle shares only reading, so any request for write access fails, and a new reader
    // must in turn share reading.
    const Case cases[] = {
        {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, false},
        {GENERIC_READ, 0, false},  // would refuse the reader already there
        {GENERIC_READ, FILE_SHARE_READ, true},
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
    };
    for (const Case& c : cases) {
        HANDLE h = open(c.access, c.share);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.access << "/" << c.share;
        if (h == INVALID_HANDLE_VALUE)
            EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        else
            CloseHandle(h);
    }

    // Another program sees the same modes once the handle has opened its
    // device, which its first transfer does; the other's refusal comes with
    // its first transfer too, and nothing is written.
    std::vector<uint8_t> sector(512);
    DWORD done = 0;
    ASSERT_TRUE(ReadFile(shared, sector.data(), 512, &done, nullptr)) << GetLastError();
    const Output other = writeAsAnotherProgram(disk_.path(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE);
    // The other program's write fails even though it asks for full sharing, and sector 0 stays
    // zero.
    EXPECT_EQ(other.text, "write 32\n");
    EXPECT_EQ(readBytes(disk_.image(), 0, 512), std::vector<uint8_t>(512, 0));

    CloseHandle(shared);
    // Once the read-only handle is gone, write access opens again.
    HANDLE writer = open(GENERIC_WRITE, FILE_SHARE_WRITE);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE);
    CloseHandle(writer);
}

// While one program writes a card, a second program's write is refused
// whatever sharing it asks for, as the host's exclusive open refuses it;
// the first program's own further handles write as before.
TEST_P(Transfer, ASecondProgramCannotWriteACardThatOneIsWriting)
{
    HANDLE h = open(GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const auto first = pattern(512, 1);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h, first.data(), 512, &done, nullptr)) << GetLastError();
    // Every sharing mode the second program tries fails alike, full sharing included.
    for (DWORD share : {DWORD(0), DWORD(FILE_SHARE_WRITE), DWORD(FILE_SHARE_READ | FILE_SHARE_WRITE)})
        EXPECT_EQ(writeAsAnotherProgram(disk_.path(), 1, share).text, "write 32\n") << "share " << share;
    // A further handle of this process still writes, here to sector 2 at byte 1024.
    HANDLE mine = open(GENERIC_WRITE);
    ASSERT_NE(mine, INVALID_HANDLE_VALUE);
    const auto second = pattern(512, 2);
    SetFilePointer(mine, 2 * 512, nullptr, FILE_BEGIN);
    EXPECT_TRUE(WriteFile(mine, second.data(), 512, &done, nullptr)) << GetLastError();
    CloseHandle(mine);
    CloseHandle(h);
    EXPECT_EQ(readBytes(disk_.image(), 0, 512), first);
    // Sector 1, which the other program aimed at, was never written.
    EXPECT_EQ(readBytes(disk_.image(), 512, 512), std::vector<uint8_t>(512, 0));
    EXPECT_EQ(readBytes(disk_.image(), 1024, 512), second);

    // After both handles close, the other program's write goes through and fills sector 1 with
    // 0x5A.
    EXPECT_EQ(writeAsAnotherProgram(disk_.path(), 1).text, "ok\n");
    EXPECT_EQ(readBytes(disk_.image(), 512, 512), std::vector<uint8_t>(512, 0x5A));
}

TEST_P(Transfer, FaultSeamFailsAndShortensTheNthTransfer)
{
    HANDLE h = open(GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Closer closer{h};
    const auto data = pattern(1024, 3);
    std::vector<uint8_t> buffer(1024);
    DWORD done = 0;
    // Writes and reads are counted separately: the first of each kind fails, and the second moves
    // only 512 of its 1024 bytes.
    fault::failWrite(1, ERROR_WRITE_FAULT);
    fault::shortWrite(2, 512);
    fault::failRead(1, ERROR_READ_FAULT);
    fault::shortRead(2, 512);

    EXPECT_FALSE(WriteFile(h, data.data(), 1024, &done, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_WRITE_FAULT));
    EXPECT_EQ(done, 0u);
    // The failed write moved nothing.
    EXPECT_EQ(readBytes(disk_.image(), 0, 1024), std::vector<uint8_t>(1024, 0));

    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    EXPECT_TRUE(WriteFile(h, data.data(), 1024, &done, nullptr));
    EXPECT_EQ(done, 512u);
    // The shortened write wrote the first sector only; the second stays zero.
    EXPECT_EQ(readBytes(disk_.image(), 512, 512), std::vector<uint8_t>(512, 0));

    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    EXPECT_FALSE(ReadFile(h, buffer.data(), 1024, &done, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_READ_FAULT));
    EXPECT_TRUE(ReadFile(h, buffer.data(), 1024, &done, nullptr));
    // The second read is the shortened one.
    EXPECT_EQ(done, 512u);
    // Each count is 2: one failed and one shortened transfer per kind.
    EXPECT_EQ(fault::count(fault::Kind::Write), 2);
    EXPECT_EQ(fault::count(fault::Kind::Read), 2);
}

// Each Transfer test runs twice, with the suffix Sandbox or Loop from targetName.
INSTANTIATE_TEST_SUITE_P(Disks, Transfer, testing::Values(Target::Sandbox, Target::Loop), targetName);

// Disk 0 refuses read-write access at open, even with share mode 3 (FILE_SHARE_READ |
// FILE_SHARE_WRITE), while a read-only open succeeds.
TEST(SystemDisk, OpensForReadingOnly)
{
    const std::string folder = makeTempDir();
    kv::machine::SandboxBuilder builder(folder);
    builder.system().disk(0, 1 << 20, false);
    ASSERT_TRUE(builder.write());
    useSandbox(folder);
    EXPECT_EQ(CreateFileA("\\\\.\\PhysicalDrive0", GENERIC_READ | GENERIC_WRITE, 3, nullptr, OPEN_EXISTING, 0,
                          nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    HANDLE h = CreateFileA("\\\\.\\PhysicalDrive0", GENERIC_READ, 3, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    ::unsetenv("KAVRINO_MACHINE");
    kv::machine::reset();
    removeTree(folder);
}
