// The disk control codes, checked with the standard partition-table readers.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "platform/machine/machine.h"
#include "storage/storage_fixture.h"

using namespace kv::test;
namespace fault = kv::storage::fault;

namespace {

// One cylinder is 255 * 63 = 16,065 sectors, or 8,225,280 bytes. The card is 966 * 16065 + 5050 =
// 15,523,840 sectors in all, and the trailing 5,050 fall outside any whole cylinder.
constexpr uint64_t kCylinder = 255ull * 63 * 512;
// The card of the worked example: 966 whole cylinders and 5,050 sectors more.
constexpr uint64_t kCardBytes = 966 * kCylinder + 5050 * 512;

// Opens for reading and writing by default and shares both ways, so other handles in the same test
// can stay open alongside it.
HANDLE openDisk(const TestDisk& disk, DWORD access = GENERIC_READ | GENERIC_WRITE)
{
    return CreateFileA(disk.path().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

// Wraps DeviceIoControl for synchronous calls: the byte count it needs without overlapped I/O goes
// into a local that is thrown away, so only the BOOL and GetLastError remain to be checked.
BOOL control(HANDLE h, DWORD code, void* in = nullptr, DWORD inSize = 0, void* out = nullptr,
             DWORD outSize = 0)
{
    DWORD returned = 0;
    return DeviceIoControl(h, code, in, inSize, out, outSize, &returned, nullptr);
}

// One active FAT32 partition from cylinder 2 to the last whole cylinder.
DRIVE_LAYOUT_INFORMATION_EX cardLayout(const DISK_GEOMETRY& g)
{
    // One cylinder in bytes, taken from the geometry that was passed in, so a changed geometry
    // moves the partition with it.
    const uint64_t cylinder = uint64_t(g.TracksPerCylinder) * g.SectorsPerTrack * g.BytesPerSector;
    DRIVE_LAYOUT_INFORMATION_EX layout;
    std::memset(&layout, 0, sizeof layout);
    layout.PartitionStyle = PARTITION_STYLE_MBR;
    // All four MBR entries count. memset has zeroed entries 1 to 3, and because every entry is
    // marked for rewrite, the empty ones are written as well.
    layout.PartitionCount = 4;
    layout.Mbr.Signature = 0xF0CCF0CC;
    PARTITION_INFORMATION_EX& p = layout.PartitionEntry[0];
    p.StartingOffset.QuadPart = LONGLONG(2 * cylinder);
    // Runs to the last whole cylinder. For 966 cylinders that is 964 * 16065 = 15,486,660 sectors,
    // so it ends at sector 15,518,789.
    p.PartitionLength.QuadPart = LONGLONG(cylinder * g.Cylinders.QuadPart - 2 * cylinder);
    p.PartitionNumber = 1;
    p.Mbr.PartitionType = PARTITION_FAT32;
    p.Mbr.BootIndicator = TRUE;
    p.Mbr.RecognizedPartition = TRUE;
    for (auto& entry : layout.PartitionEntry)
        entry.RewritePartition = TRUE;
    return layout;
}

std::string squeeze(const std::string& text)
{
    // Folds runs of spaces and tabs into one space, so the regexes below do not depend on column
    // alignment in the sfdisk and fdisk output.
    return std::regex_replace(text, std::regex("[ \t]+"), " ");
}

// Every test runs on both a sandbox disk and a loop disk. Clearing the fault seam on both sides
// keeps recorded codes and planned failures from leaking between tests, and TearDown also checks
// that no handle was left open.
class Control : public testing::TestWithParam<Target> {
protected:
    void SetUp() override { fault::clear(); }
    void TearDown() override
    {
        fault::clear();
        EXPECT_EQ(kv::win::OpenHandleCount(), 0);
    }
    // GTEST_SKIP inside this helper only returns from the helper, so each test checks IsSkipped
    // itself right after calling make.
    void make(uint64_t bytes, bool fat32 = false)
    {
        std::string why;
        if (!disk_.make(GetParam(), bytes, fat32, &why))
            GTEST_SKIP() << why;
    }
    TestDisk disk_;
};

}  // namespace

// The partition step's requests, in its order, on the card of the worked example.
TEST_P(Control, CardLayoutReadsBackAsOneActiveFat32Partition)
{
    make(kCardBytes);
    if (IsSkipped())
        return;
    HANDLE h = openDisk(disk_);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    std::vector<uint8_t> zeros(512);
    DWORD done = 0;
    // Sector 0 is zeroed first, so CREATE_DISK starts from an empty table whatever the image held.
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    ASSERT_TRUE(WriteFile(h, zeros.data(), 512, &done, nullptr));
    CREATE_DISK create{};
    create.PartitionStyle = PARTITION_STYLE_MBR;
    create.Mbr.Signature = 0xF0CCF0CC;
    ASSERT_TRUE(control(h, IOCTL_DISK_CREATE_DISK, &create, sizeof create)) << GetLastError();
    ASSERT_TRUE(control(h, IOCTL_DISK_UPDATE_PROPERTIES)) << GetLastError();
    DISK_GEOMETRY g{};
    ASSERT_TRUE(control(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g));
    // 15,523,840 sectors / 16,065 = 966 whole cylinders; the 5,050 sectors left over are not
    // counted.
    EXPECT_EQ(g.Cylinders.QuadPart, 966);
    EXPECT_EQ(g.TracksPerCylinder, 255u);
    EXPECT_EQ(g.SectorsPerTrack, 63u);
    EXPECT_EQ(g.BytesPerSector, 512u);
    if (GetParam() == Target::Sandbox) {
        EXPECT_EQ(g.MediaType, RemovableMedia);
    }
    DRIVE_LAYOUT_INFORMATION_EX layout = cardLayout(g);
    ASSERT_TRUE(control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, &layout, sizeof layout)) << GetLastError();
    ASSERT_TRUE(control(h, IOCTL_DISK_UPDATE_PROPERTIES)) << GetLastError();
    CloseHandle(h);

    // The seam records every control code in call order, so this checks the partition step's exact
    // sequence, including both refreshes.
    EXPECT_EQ(fault::controls(),
              (std::vector<DWORD>{IOCTL_DISK_CREATE_DISK, IOCTL_DISK_UPDATE_PROPERTIES,
                                  IOCTL_DISK_GET_DRIVE_GEOMETRY, IOCTL_DISK_SET_DRIVE_LAYOUT_EX,
                                  IOCTL_DISK_UPDATE_PROPERTIES}));
    const Output dump = capture({"sfdisk", "-d", disk_.image()});
    ASSERT_EQ(dump.status, 0);
    EXPECT_NE(dump.text.find("label-id: 0xf0ccf0cc"), std::string::npos) << dump.text;
    // sfdisk must show the start of 32130 and the size from cardLayout, type b and the active
    // flag.
    EXPECT_TRUE(std::regex_search(squeeze(dump.text),
                                  std::regex(": start= 32130, size= 15486660, type=b, bootable\n")))
        << dump.text;
    // A second "start=" would mean a second partition was written.
    EXPECT_EQ(dump.text.find("start=", dump.text.find("start=") + 1), std::string::npos)
        << "one partition only\n" << dump.text;
    const Output list = capture({"fdisk", "-l", disk_.image()});
    ASSERT_EQ(list.status, 0);
    // The fdisk row gives the boot star, start 32130, end 32130 + 15486660 - 1 = 15518789 and the
    // sector count.
    EXPECT_TRUE(std::regex_search(squeeze(list.text), std::regex(R"(img1 \* 32130 15518789 15486660 [^\n]* b W95 FAT32\n)")))
        << list.text;

    // The new volume is seen at once, on this disk, where the table says.
    bool seen = false;
    // Volumes are listed right after the handle is closed, with no refresh step, and the volume's
    // letter must also be set in GetLogicalDrives' bit mask.
    for (const kv::machine::Volume& v : kv::machine::current().volumes())
        if (v.deviceNumber == disk_.number() && v.onDisk) {
            EXPECT_EQ(v.offset, 32130ull * 512);
            EXPECT_EQ(v.length, 15486660ull * 512);
            EXPECT_TRUE(GetLogicalDrives() & (1u << (v.letter - 'A')));
            seen = true;
        }
    EXPECT_TRUE(seen);
}

TEST_P(Control, CreateDiskWritesACleanTable)
{
    make(8ull << 20);
    if (IsSkipped())
        return;
    // Filling sector 0 with 0x5A shows that CREATE_DISK rewrites the whole sector, not just the
    // signature and marker.
    writeBytes(disk_.image(), 0, std::vector<uint8_t>(512, 0x5A));
    HANDLE h = openDisk(disk_);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CREATE_DISK create{};
    create.PartitionStyle = PARTITION_STYLE_MBR;
    create.Mbr.Signature = 0x12345678;
    EXPECT_TRUE(control(h, IOCTL_DISK_CREATE_DISK, &create, sizeof create)) << GetLastError();
    std::vector<uint8_t> expected(512, 0);
    // The signature 0x12345678 is stored little-endian at bytes 440 to 443, and 0x55 0xAA close
    // the sector.
    expected[440] = 0x78, expected[441] = 0x56, expected[442] = 0x34, expected[443] = 0x12;
    expected[510] = 0x55, expected[511] = 0xAA;
    EXPECT_EQ(readBytes(disk_.image(), 0, 512), expected);

    create.PartitionStyle = PARTITION_STYLE_GPT;
    EXPECT_FALSE(control(h, IOCTL_DISK_CREATE_DISK, &create, sizeof create));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    create.PartitionStyle = PARTITION_STYLE_MBR;
    // One byte short of CREATE_DISK is enough for an insufficient-buffer refusal.
    EXPECT_FALSE(control(h, IOCTL_DISK_CREATE_DISK, &create, sizeof create - 1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    CloseHandle(h);

    HANDLE reader = openDisk(disk_, GENERIC_READ);
    // A read-only handle is refused even with valid input, and the sector compare below shows that
    // none of these refusals changed it.
    EXPECT_FALSE(control(reader, IOCTL_DISK_CREATE_DISK, &create, sizeof create));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    CloseHandle(reader);
    EXPECT_EQ(readBytes(disk_.image(), 0, 512), expected);
}

// Layouts the disk cannot hold are refused and leave every byte as it was.
TEST_P(Control, RefusedLayoutsLeaveTheDiskUnchanged)
{
    make(64ull << 20);
    if (IsSkipped())
        return;
    // A 0xC3 pattern over the first 4096 bytes makes any partial write visible in the file compare
    // at the end.
    writeBytes(disk_.image(), 0, std::vector<uint8_t>(4096, 0xC3));
    const std::string before = disk_.folder() + "/before.img";
    ASSERT_EQ(capture({"cp", "--sparse=always", disk_.image(), before}).status, 0);
    const LONGLONG size = 64ll << 20;
    struct Case {
        const char* what;
        LONGLONG start;
        LONGLONG length;
        DWORD inSize;
        DWORD error;
    };
    // Each row gives a start, a length and an input size. The two short-input rows pass 623 and 47
    // bytes, less than the 624 the other rows pass.
    const Case cases[] = {
        {"length 0 (two cylinders' geometry)", 1 << 20, 0, 624, ERROR_INVALID_PARAMETER},
        {"negative length (one cylinder)", LONGLONG(2 * kCylinder), -LONGLONG(kCylinder), 624,
         ERROR_INVALID_PARAMETER},
        {"past the end", 1 << 20, size, 624, ERROR_INVALID_PARAMETER},
        {"unaligned start", (1 << 20) + 100, 1 << 20, 624, ERROR_INVALID_PARAMETER},
        {"unaligned length", 1 << 20, (1 << 20) + 100, 624, ERROR_INVALID_PARAMETER},
        {"negative start", -512, 1 << 20, 624, ERROR_INVALID_PARAMETER},
        {"over the table itself", 0, 1 << 20, 624, ERROR_INVALID_PARAMETER},
        {"short input", 1 << 20, 1 << 20, 623, ERROR_INSUFFICIENT_BUFFER},
        {"head only", 1 << 20, 1 << 20, 47, ERROR_INSUFFICIENT_BUFFER},
    };
    HANDLE h = openDisk(disk_);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    for (const Case& c : cases) {
        DISK_GEOMETRY g{};
        // A one-cylinder geometry only feeds cardLayout for the rest of the table; each case then
        // overwrites the start and length.
        g.Cylinders.QuadPart = 1;
        g.TracksPerCylinder = 255;
        g.SectorsPerTrack = 63;
        g.BytesPerSector = 512;
        DRIVE_LAYOUT_INFORMATION_EX layout = cardLayout(g);
        layout.PartitionEntry[0].StartingOffset.QuadPart = c.start;
        layout.PartitionEntry[0].PartitionLength.QuadPart = c.length;
        EXPECT_FALSE(control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, &layout, c.inSize)) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // An otherwise empty GPT layout is refused as unsupported.
    DRIVE_LAYOUT_INFORMATION_EX gpt{};
    gpt.PartitionStyle = PARTITION_STYLE_GPT;
    EXPECT_FALSE(control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, &gpt, sizeof gpt));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    CloseHandle(h);
    // The copy taken before the loop proves that no refused call changed any byte of the image.
    EXPECT_TRUE(sameFiles(before, disk_.image()));
}

// Requests on the wrong kind of handle or with too little room.
TEST_P(Control, WrongHandleKindsAndSmallBuffers)
{
    // Asks for a FAT32-formatted disk so that a lettered volume exists to open.
    make(40ull << 20, true);
    if (IsSkipped())
        return;
    char letter = 0;
    for (const kv::machine::Volume& v : kv::machine::current().volumes())
        if (v.onDisk && v.deviceNumber == disk_.number())
            letter = v.letter;
    ASSERT_NE(letter, 0);
    const std::string volumePath = std::string("\\\\.\\") + letter + ":";
    // A share mode of 3 is FILE_SHARE_READ | FILE_SHARE_WRITE, so the disk handle opened next can
    // coexist with this one.
    HANDLE volume = CreateFileA(volumePath.c_str(), GENERIC_READ | GENERIC_WRITE, 3, nullptr, OPEN_EXISTING,
                                0, nullptr);
    ASSERT_NE(volume, INVALID_HANDLE_VALUE) << GetLastError();
    HANDLE disk = openDisk(disk_);
    ASSERT_NE(disk, INVALID_HANDLE_VALUE);
    DISK_GEOMETRY g{};
    STORAGE_DEVICE_NUMBER number{};
    DRIVE_LAYOUT_INFORMATION_EX layout{};
    struct Case {
        const char* what;
        HANDLE h;
        DWORD code;
        void* out;
        DWORD outSize;
        DWORD error;
    };
    // DISK_GEOMETRY is 24 bytes and STORAGE_DEVICE_NUMBER is 12, so 23 and 11 are each one byte
    // short. The disk-only codes fail on a volume handle as invalid functions.
    const Case cases[] = {
        {"geometry of a volume", volume, IOCTL_DISK_GET_DRIVE_GEOMETRY, &g, 24, ERROR_INVALID_FUNCTION},
        {"layout on a volume", volume, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, nullptr, 0, ERROR_INVALID_FUNCTION},
        {"refresh of a volume", volume, IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, ERROR_INVALID_FUNCTION},
        {"geometry into 23 bytes", disk, IOCTL_DISK_GET_DRIVE_GEOMETRY, &g, 23, ERROR_INSUFFICIENT_BUFFER},
        {"device number into 11 bytes", volume, IOCTL_STORAGE_GET_DEVICE_NUMBER, &number, 11,
         ERROR_INSUFFICIENT_BUFFER},
        {"unknown code", disk, 0x12345, nullptr, 0, ERROR_INVALID_FUNCTION},
        {"no handle", INVALID_HANDLE_VALUE, IOCTL_DISK_GET_DRIVE_GEOMETRY, &g, 24, ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        // Layout calls get the zeroed layout as real input, so their refusal comes from the handle
        // kind and not from missing input.
        const bool layoutCall = c.code == IOCTL_DISK_SET_DRIVE_LAYOUT_EX;
        EXPECT_FALSE(control(c.h, c.code, layoutCall ? &layout : nullptr, layoutCall ? sizeof layout : 0, c.out,
                             c.outSize))
            << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // On a volume handle the device number gives the disk's number and partition 1.
    ASSERT_TRUE(control(volume, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number));
    EXPECT_EQ(number.DeviceNumber, DWORD(disk_.number()));
    EXPECT_EQ(number.PartitionNumber, 1u);
    CloseHandle(volume);
    CloseHandle(disk);
}

TEST_P(Control, FaultSeamFailsTheNthCallOfACode)
{
    make(8ull << 20);
    if (IsSkipped())
        return;
    // With a count of 2, only the second UPDATE_PROPERTIES fails; with no count, the first
    // GET_DRIVE_GEOMETRY fails.
    fault::failControl(IOCTL_DISK_UPDATE_PROPERTIES, ERROR_GEN_FAILURE, 2);
    fault::failControl(IOCTL_DISK_GET_DRIVE_GEOMETRY, ERROR_NOT_READY);
    HANDLE h = openDisk(disk_);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DISK_GEOMETRY g{};
    EXPECT_TRUE(control(h, IOCTL_DISK_UPDATE_PROPERTIES));
    EXPECT_FALSE(control(h, IOCTL_DISK_UPDATE_PROPERTIES));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_GEN_FAILURE));
    EXPECT_TRUE(control(h, IOCTL_DISK_UPDATE_PROPERTIES));
    EXPECT_FALSE(control(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_READY));
    CloseHandle(h);
    const auto events = fault::log();
    // Six events: the open, four control calls and the close.
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events.front().kind, fault::Kind::Open);
    EXPECT_EQ(events.back().kind, fault::Kind::Close);
}

// targetName names each instance by its Target.
INSTANTIATE_TEST_SUITE_P(Disks, Control, testing::Values(Target::Sandbox, Target::Loop), targetName);

// LBA fields are 32 bits: a partition beyond 2 TiB cannot be written.
TEST(ControlLarge, PartitionBeyond32BitSectorsIsRefused)
{
    TestDisk disk;
    std::string why;
    // A 3 TiB sandbox image is larger than 2^32 sectors of 512 bytes, which is 2 TiB.
    ASSERT_TRUE(disk.make(Target::Sandbox, 3ull << 40, false, &why)) << why;
    HANDLE h = openDisk(disk);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DISK_GEOMETRY g{};
    ASSERT_TRUE(control(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g));
    struct Case {
        LONGLONG start;
        LONGLONG length;
    };
    // 5 TiB / 2 = 2.5 TiB is 5,368,709,120 sectors, above 4,294,967,295. The first case puts the
    // start past 32 bits and the second the length, and both still lie inside the 3 TiB disk.
    const Case cases[] = {{LONGLONG(5ull << 40) / 2, 1 << 20}, {1 << 20, LONGLONG(5ull << 40) / 2}};
    for (const Case& c : cases) {
        DRIVE_LAYOUT_INFORMATION_EX layout = cardLayout(g);
        layout.PartitionEntry[0].StartingOffset.QuadPart = c.start;
        layout.PartitionEntry[0].PartitionLength.QuadPart = c.length;
        EXPECT_FALSE(control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, &layout, sizeof layout));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
    CloseHandle(h);
    // Sector 0 must still be all zeros, so neither refusal wrote a table.
    EXPECT_EQ(readBytes(disk.image(), 0, 512), std::vector<uint8_t>(512, 0));
}
