// Volume and disk queries on a sandbox machine with every kind of drive.
#include <gtest/gtest.h>

#include "platform/machine/machine.h"
#include "storage/storage_fixture.h"
#include "support/sandbox.h"

using namespace kv::test;

namespace {

// Each test gets a fresh sandbox machine with two 40 MiB image disks, disk 1 removable and disk 2
// fixed, an empty reader as disk 3, and lettered drives E, S, T and V of several kinds.
class Queries : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = makeTempDir();
        kv::machine::SandboxBuilder builder(folder_);
        builder.system()
            .disk(1, 40ull << 20, true, true)
            .disk(2, 40ull << 20, false, true)
            .emptyReader(3)
            .drive('E', "ramdisk", "e", 2)
            .drive('S', "removable", "", 1)  // no medium
            .drive('T', "remote", "t", 1, false)
            .drive('V', "cdrom", "v");
        std::string error;
        ASSERT_TRUE(builder.write(&error)) << error;
        image1_ = builder.imagePath(1);
        // The sandbox becomes current only after its files are written, and fault seams are
        // cleared so none set earlier in this process carries over.
        useSandbox(folder_);
        kv::storage::fault::clear();
    }
    void TearDown() override
    {
        // Every handle a test opens must be closed by its end, and a leak fails the test here.
        EXPECT_EQ(kv::win::OpenHandleCount(), 0);
        ::unsetenv("KAVRINO_MACHINE");
        // This runs in the reverse order of useSandbox, which sets the variable and then resets.
        kv::machine::reset();
        removeTree(folder_);
    }

    // Opens a volume by its device path, \\.\D: for 'D', sharing reads and writes; the caller
    // closes the handle.
    static HANDLE openVolume(char letter, DWORD access = GENERIC_READ | GENERIC_WRITE)
    {
        const std::string path = std::string("\\\\.\\") + letter + ":";
        return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    }

    std::string folder_;
    std::string image1_;
};

// Builds a GetLogicalDrives-style mask with bit 0 for A: bits("CDE") is 4 + 8 + 16 = 28. Only
// upper-case letters give the right bits.
uint32_t bits(const std::string& letters)
{
    uint32_t mask = 0;
    for (char c : letters)
        mask |= 1u << (c - 'A');
    return mask;
}

}  // namespace

// Disk volumes take letters from D: on, around the letters of folder drives.
TEST_F(Queries, LogicalDrivesListEveryPresentLetter)
{
    // D: and F: are the volumes of disks 1 and 2, skipping E:, which the ramdisk drive holds; the
    // empty reader gets no letter.
    EXPECT_EQ(GetLogicalDrives(), bits("CDEFSTV"));
}

TEST_F(Queries, DriveTypesForEveryRootPathForm)
{
    struct Case {
        const char* root;
        UINT type;
    };
    // Device roots, plain roots and lower-case letters all resolve. Unknown letters and malformed
    // roots, such as a missing colon, two letters or an empty string, give DRIVE_NO_ROOT_DIR.
    const Case cases[] = {
        {"\\\\.\\D:\\", DRIVE_REMOVABLE}, {"D:\\", DRIVE_REMOVABLE}, {"d:\\", DRIVE_REMOVABLE},
        {"\\\\.\\F:\\", DRIVE_FIXED},     {"C:\\", DRIVE_FIXED},     {"\\\\.\\E:\\", DRIVE_RAMDISK},
        {"\\\\.\\S:\\", DRIVE_REMOVABLE}, {"\\\\.\\T:\\", DRIVE_REMOTE}, {"\\\\.\\V:\\", DRIVE_CDROM},
        {"\\\\.\\Q:\\", DRIVE_NO_ROOT_DIR}, {"Z:\\", DRIVE_NO_ROOT_DIR}, {"D", DRIVE_NO_ROOT_DIR},
        {"\\\\.\\DD:\\", DRIVE_NO_ROOT_DIR}, {"", DRIVE_NO_ROOT_DIR},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetDriveTypeA(c.root), c.type) << c.root;
}

TEST_F(Queries, DeviceNumbersOfVolumes)
{
    struct Case {
        char letter;
        int disk;  // -1: the query fails with ERROR_INVALID_FUNCTION
    };
    // E: reports disk 2, the number its drive was declared with, while C: and the CD-ROM V: have
    // no disk number.
    const Case cases[] = {{'D', 1}, {'F', 2}, {'E', 2}, {'C', -1}, {'V', -1}};
    for (const Case& c : cases) {
        HANDLE h = openVolume(c.letter, GENERIC_READ);  // a CD-ROM opens for reading only
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.letter << " error " << GetLastError();
        // It is filled with 99 so the checks below show that the call wrote each field.
        STORAGE_DEVICE_NUMBER number{99, 99, 99};
        DWORD returned = 0;
        const BOOL ok = DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                                        sizeof number, &returned, nullptr);
        if (c.disk < 0) {
            EXPECT_FALSE(ok) << c.letter;
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FUNCTION)) << c.letter;
        } else {
            ASSERT_TRUE(ok) << c.letter;
            EXPECT_EQ(number.DeviceType, DWORD(FILE_DEVICE_DISK));
            EXPECT_EQ(number.DeviceNumber, DWORD(c.disk)) << c.letter;
            // STORAGE_DEVICE_NUMBER is three DWORD fields, so 12 bytes are reported.
            EXPECT_EQ(returned, 12u);
        }
        CloseHandle(h);
    }
}

TEST_F(Queries, OpenFailuresAreTyped)
{
    struct Case {
        const char* path;
        DWORD error;
    };
    // A physical drive name must be the plain decimal number of an existing disk: a leading zero,
    // a sign, a trailing space, no digits or an overflowing number all count as not found.
    const Case cases[] = {
        {"\\\\.\\T:", ERROR_ACCESS_DENIED},         // a drive that does not open
        {"\\\\.\\PhysicalDrive3", ERROR_NOT_READY}, // an empty reader
        {"\\\\.\\Q:", ERROR_FILE_NOT_FOUND},
        {"\\\\.\\PhysicalDrive9", ERROR_FILE_NOT_FOUND},
        {"\\\\.\\PhysicalDrive01", ERROR_FILE_NOT_FOUND},
        {"\\\\.\\PhysicalDrive+1", ERROR_FILE_NOT_FOUND},
        {"\\\\.\\PhysicalDrive1 ", ERROR_FILE_NOT_FOUND},
        {"\\\\.\\PhysicalDrive", ERROR_FILE_NOT_FOUND},
        {"\\\\.\\PhysicalDrive99999999999", ERROR_FILE_NOT_FOUND},
        {"C:\\card.img", ERROR_FILE_NOT_FOUND},
        {"", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // This clears the error so one left by the previous case cannot satisfy the check.
        SetLastError(0);
        EXPECT_EQ(CreateFileA(c.path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
                  INVALID_HANDLE_VALUE)
            << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
    EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    // Creation disposition 0 is not a valid mode and is refused with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(CreateFileA("\\\\.\\PhysicalDrive1", GENERIC_READ, 0, nullptr, 0, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

// A volume handle reaches its partition's bytes, not the disk's.
TEST_F(Queries, VolumeReadsItsPartition)
{
    HANDLE h = openVolume('D');
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> sector(512);
    DWORD done = 0;
    ASSERT_TRUE(ReadFile(h, sector.data(), 512, &done, nullptr));
    EXPECT_EQ(done, 512u);
    // Disk 1's partition starts at sector 2048, so the volume's first sector is image bytes
    // 1048576 to 1049087.
    EXPECT_EQ(sector, readBytes(image1_, 2048 * 512, 512));
    EXPECT_EQ(sector[510], 0x55);  // the FAT boot sector
    CloseHandle(h);
}

// A volume ends where its partition ends: a transfer that would run past it
// moves nothing, so the disk's bytes behind the partition stay as they were.
TEST_F(Queries, VolumeTransferPastItsEndMovesNothing)
{
    HANDLE h = openVolume('D');
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // From FILE_END the pointer lands on the volume's size in bytes, which fits in the low 32 bits
    // for a partition of a 40 MiB disk.
    const DWORD size = SetFilePointer(h, 0, nullptr, FILE_END);
    ASSERT_NE(size, INVALID_SET_FILE_POINTER);
    // The 1024 bytes from here are the volume's last sector and the disk sector just after the
    // partition.
    const uint64_t lastSector = 2048ull * 512 + size - 512;  // on the disk
    const std::vector<uint8_t> before = readBytes(image1_, lastSector, 1024);
    std::vector<uint8_t> buffer(1024, 0xEE);
    DWORD done = 99;
    // From the last sector, a 1024-byte transfer needs one sector beyond the partition.
    SetFilePointer(h, -512, nullptr, FILE_END);
    EXPECT_FALSE(ReadFile(h, buffer.data(), 1024, &done, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SECTOR_NOT_FOUND));
    EXPECT_EQ(done, 0u);
    // The refused read leaves the buffer untouched.
    EXPECT_EQ(buffer, std::vector<uint8_t>(1024, 0xEE));
    EXPECT_FALSE(WriteFile(h, buffer.data(), 1024, &done, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SECTOR_NOT_FOUND));
    EXPECT_EQ(done, 0u);
    // Neither the volume's last sector nor the sector after the partition changed.
    EXPECT_EQ(readBytes(image1_, lastSector, 1024), before);
    CloseHandle(h);
}

TEST_F(Queries, FaultSeamMakesADriveFailToOpen)
{
    // The volume seam matches the letter in either case, so 'd' here makes D: fail. Each seam
    // fails only its own kind of open, with the error it was given.
    kv::storage::fault::failOpenVolume('d', ERROR_GEN_FAILURE);
    kv::storage::fault::failOpenDisk(2, ERROR_NOT_READY);
    EXPECT_EQ(openVolume('D'), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_GEN_FAILURE));
    EXPECT_EQ(CreateFileA("\\\\.\\PhysicalDrive2", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                          nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_READY));
    // Clearing removes both seams, and D: opens again.
    kv::storage::fault::clear();
    HANDLE h = openVolume('D');
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

namespace {

TEST_F(Queries, SlotWithoutMediumOpensButIsNotReady)
{
    // S: has a slot but no medium. The open and the disk-number query succeed and report disk 1 as
    // declared; only the transfer fails.
    HANDLE h = openVolume('S', GENERIC_READ);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    STORAGE_DEVICE_NUMBER number;
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                                sizeof(number), &returned, nullptr));
    EXPECT_EQ(number.DeviceNumber, 1u);
    char sector[512];
    DWORD done = 0;
    EXPECT_FALSE(ReadFile(h, sector, sizeof(sector), &done, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_READY));
    CloseHandle(h);
}

}  // namespace

namespace {

// This is a one-disk sandbox whose disk is number 0, and its volume still gets D:, as the query
// below shows.
TEST(SystemDisk, ItsVolumeOpensButIsNeverWritten)
{
    const std::string folder = makeTempDir();
    kv::machine::SandboxBuilder builder(folder);
    builder.system().disk(0, 40ull << 20, false, true);
    std::string error;
    ASSERT_TRUE(builder.write(&error)) << error;
    useSandbox(folder);
    // A snapshot of the whole image, compared at the end to show that no write reached it.
    const std::string before = kv::test::ReadFile(builder.imagePath(0));

    HANDLE volume = CreateFileA("\\\\.\\D:", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(volume, INVALID_HANDLE_VALUE);
    STORAGE_DEVICE_NUMBER number;
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(volume, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                                sizeof(number), &returned, nullptr));
    EXPECT_EQ(number.DeviceNumber, 0u);
    char sector[512] = {1};
    DWORD done = 0;
    // The volume opened with write access, yet its write is refused with ERROR_ACCESS_DENIED.
    EXPECT_FALSE(WriteFile(volume, sector, sizeof(sector), &done, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    CloseHandle(volume);
    // The raw disk refuses write access when it is opened, not at a later write.
    EXPECT_EQ(CreateFileA("\\\\.\\PhysicalDrive0", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(kv::test::ReadFile(builder.imagePath(0)), before);

    ::unsetenv("KAVRINO_MACHINE");
    // There is no fixture here, so the sandbox is dropped and its folder removed by hand.
    kv::machine::reset();
    removeTree(folder);
}

}  // namespace
