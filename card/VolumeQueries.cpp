/*
 * Maps volumes to physical disks by opening each drive letter as a device and asking for its
 * storage device number. From the letters on a given disk it picks the lowest one whose drive type
 * is not excluded. It also reads a disk's geometry for the partitioning step. Each query opens and
 * closes its own handle.
 */
#include "card/VolumeQueries.h"

#include <cstdio>

namespace {

const int kDriveCount = 32;

bool IsExcludedType(UINT uType)
{
    return uType == DRIVE_UNKNOWN || uType == DRIVE_NO_ROOT_DIR || uType == DRIVE_FIXED ||
           uType == DRIVE_CDROM;
}

}  // namespace

int GetPhysicalDriveNumber(char cLetter)
{
    char szVolume[16];
    sprintf(szVolume, "\\\\.\\%c:", cLetter);
    HANDLE hVolume = CreateFileA(szVolume, GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
    if (hVolume == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "CreateFile() Error: %ld\n", static_cast<long>(GetLastError()));
        return -1;
    }

    STORAGE_DEVICE_NUMBER number;
    DWORD dwReturned = 0;
    if (!DeviceIoControl(hVolume, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                         sizeof(number), &dwReturned, nullptr)) {
        fprintf(stderr, "IOCTL_STORAGE_GET_DEVICE_NUMBER Error: %ld\n",
                static_cast<long>(GetLastError()));
        CloseHandle(hVolume);
        return -1;
    }
    CloseHandle(hVolume);
    return static_cast<int>(number.DeviceNumber);
}

int GetCardDriveIndex(int nDisk)
{
    DWORD dwDrives = GetLogicalDrives();
    if (dwDrives == 0)
        return -1;

    // Every present letter whose disk number differs from nDisk, or whose type is excluded, is
    // cleared from the mask. For example, with drives A, C and E where only E is on nDisk and
    // removable, only bit 4 is left, so 4 is returned.
    for (unsigned short i = 0; i < kDriveCount; ++i) {
        if ((dwDrives & (1u << i)) == 0)
            continue;
        char cLetter = static_cast<char>('A' + i);
        int nDriveDisk = GetPhysicalDriveNumber(cLetter);
        char szRoot[16];
        sprintf(szRoot, "\\\\.\\%c:\\", cLetter);
        UINT uType = GetDriveTypeA(szRoot);
        if (nDriveDisk != nDisk || IsExcludedType(uType))
            dwDrives &= ~(1u << i);
    }

    unsigned short i = 0;
    while (i < kDriveCount && (dwDrives & (1u << i)) == 0)
        ++i;
    return i;
}

BOOL GetDiskGeometry(HANDLE hDisk, DISK_GEOMETRY* pGeometry)
{
    if (hDisk == INVALID_HANDLE_VALUE)
        return FALSE;
    DWORD dwReturned = 0;
    return DeviceIoControl(hDisk, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, pGeometry,
                           sizeof(*pGeometry), &dwReturned, nullptr);
}
