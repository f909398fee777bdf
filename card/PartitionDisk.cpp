// Repartitioning a card: one active FAT32 partition from two cylinders in to
// the end of the last whole cylinder. The platform's disk driver writes the
// table from the records below; only the cleared sector 0 is written here.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/OrvaldeMakerDlg.h"
#include "card/VolumeQueries.h"

namespace {

const DWORD kDiskSignature = 0xF0CCF0CC;
const DWORD kSectorSize = 512;
const DWORD kPauseAfterLayout = 300;  // ms, for the system to settle on the new volume
// This is returned instead of -1 when the layout buffer cannot be allocated; the caller in Make
// treats any nonzero result as failure.
const int kAllocationFailed = 65535;

struct Layout {
    LONGLONG llStart;
    LONGLONG llLength;
};

// Example: 255 tracks of 63 sectors of 512 bytes give a cylinder of 8,225,280 bytes. With 1000
// cylinders the partition starts at 16,450,560 and is 8,208,829,440 bytes long. Only whole
// cylinders are counted, so any bytes past the last one stay outside the partition.
Layout ComputeLayout(const DISK_GEOMETRY& geometry)
{
    // The products are taken in 64 bits, so a large card's byte count does not wrap as it would in
    // 32-bit arithmetic.
    ULONGLONG ullCylinder = static_cast<ULONGLONG>(geometry.TracksPerCylinder) *
                            geometry.SectorsPerTrack * static_cast<ULONGLONG>(geometry.BytesPerSector);
    ULONGLONG ullDisk = ullCylinder * static_cast<ULONGLONG>(geometry.Cylinders.QuadPart);
    ULONGLONG ullStart = 2 * ullCylinder;
    return {static_cast<LONGLONG>(ullStart), static_cast<LONGLONG>(ullDisk - ullStart)};
}

void FillLayout(DRIVE_LAYOUT_INFORMATION_EX* pLayout, const Layout& layout)
{
    pLayout->PartitionStyle = PARTITION_STYLE_MBR;
    // All four MBR slots are described. Entries 1 to 3 keep the zeros the caller cleared them to,
    // which is the unused type with RewritePartition set, so the driver writes them as empty.
    pLayout->PartitionCount = 4;
    pLayout->Mbr.Signature = kDiskSignature;

    PARTITION_INFORMATION_EX& first = pLayout->PartitionEntry[0];
    first.PartitionStyle = PARTITION_STYLE_MBR;
    first.StartingOffset.QuadPart = layout.llStart;
    first.PartitionLength.QuadPart = layout.llLength;
    first.PartitionNumber = 1;
    first.RewritePartition = TRUE;
    first.Mbr.PartitionType = PARTITION_FAT32;
    first.Mbr.BootIndicator = TRUE;
    first.Mbr.RecognizedPartition = TRUE;
    first.Mbr.HiddenSectors = 0;
    for (int i = 1; i < 4; ++i)
        pLayout->PartitionEntry[i].RewritePartition = TRUE;
}

BOOL SendRequest(HANDLE hDisk, DWORD dwCode, LPVOID lpInput, DWORD dwInputSize)
{
    DWORD dwReturned = 0;
    return DeviceIoControl(hDisk, dwCode, lpInput, dwInputSize, nullptr, 0, &dwReturned,
                           nullptr);
}

void Report(LPCSTR lpszFormat)
{
    // The format must hold exactly one long conversion; it receives the last error code.
    fprintf(stderr, lpszFormat, static_cast<long>(GetLastError()));
}

}  // namespace

// Returns 0 when the disk has its one new partition, -1 when any step fails, and kAllocationFailed
// when memory runs out. Every path closes the disk handle and frees the layout buffer before it
// returns.
int CKavrinoDlg::PartitionDisk(CString strDiskNumber)
{
    CString strPath = _T("\\\\.\\PhysicalDrive") + strDiskNumber;
    HANDLE hDisk = CreateFileA(strPath, GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
    if (hDisk == INVALID_HANDLE_VALUE) {
        Report("CreateFile() Error: %ld\n");
        MessageBox(_T("disk error"), nullptr, MB_OK);
        return -1;
    }

    // The results are not needed: the disk is initialised afresh right after.
    char zeros[kSectorSize] = {};
    DWORD dwWritten = 0;
    SetFilePointer(hDisk, 0, nullptr, FILE_BEGIN);
    WriteFile(hDisk, zeros, kSectorSize, &dwWritten, nullptr);

    CREATE_DISK create;
    memset(&create, 0, sizeof(create));
    create.PartitionStyle = PARTITION_STYLE_MBR;
    create.Mbr.Signature = kDiskSignature;
    // The disk is first initialised as an empty MBR disk with the same signature. The update
    // request then has the system re-read it before its geometry is asked for.
    if (!SendRequest(hDisk, IOCTL_DISK_CREATE_DISK, &create, sizeof(create))) {
        Report("IOCTL_DISK_CREATE_DISK Error: %ld\n");
        CloseHandle(hDisk);
        MessageBox(_T("error3"), nullptr, MB_OK);
        return -1;
    }
    if (!SendRequest(hDisk, IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0)) {
        Report("IOCTL_DISK_UPDATE_PROPERTIES Error: %ld\n");
        CloseHandle(hDisk);
        MessageBox(_T("error4"), nullptr, MB_OK);
        return -1;
    }

    DISK_GEOMETRY geometry;
    if (!GetDiskGeometry(hDisk, &geometry)) {
        CloseHandle(hDisk);
        MessageBox(_T("disk parameter error"), nullptr, MB_OK);
        return -1;
    }
    Layout layout = ComputeLayout(geometry);

    auto* pLayout = static_cast<DRIVE_LAYOUT_INFORMATION_EX*>(malloc(sizeof(DRIVE_LAYOUT_INFORMATION_EX)));
    if (pLayout == nullptr) {
        CloseHandle(hDisk);
        MessageBox(_T("error6"), nullptr, MB_OK);
        return kAllocationFailed;
    }
    memset(pLayout, 0, sizeof(*pLayout));
    FillLayout(pLayout, layout);

    // The system sees the new partition only after this request and the second update request that
    // follows it.
    if (!SendRequest(hDisk, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, pLayout, sizeof(*pLayout))) {
        Report("IOCTL_DISK_SET_DRIVE_LAYOUT_EX Error: %ld\n");
        free(pLayout);
        CloseHandle(hDisk);
        MessageBox(_T("error7"), nullptr, MB_OK);
        return -1;
    }
    if (!SendRequest(hDisk, IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0)) {
        Report("IOCTL_DISK_UPDATE_PROPERTIES Error: %ld\n");
        free(pLayout);
        CloseHandle(hDisk);
        MessageBox(_T("error8"), nullptr, MB_OK);
        return -1;
    }

    free(pLayout);
    CloseHandle(hDisk);
    Sleep(kPauseAfterLayout);
    return 0;
}
