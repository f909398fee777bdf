// Whole 512-byte sectors between memory and a physical disk, one transfer each.
#include <cstdlib>

#include "app/OrvaldeMakerDlg.h"

namespace {

const DWORD kSectorShift = 9;
// The byte offset goes to SetFilePointer as a signed 32-bit distance, and the
// byte length must fit in 32 bits.
const DWORD kLastReachableSector = 4194303;
const DWORD kMostSectors = 8388607;

LPCTSTR const kNoDisk = _T("nonexistence disk or disk error！");
LPCTSTR const kReadFailed = _T("Reading the card failed: the image has not been written.");
LPCTSTR const kWriteFailed =
    _T("Writing the card failed: it may hold only part of the image. Make it again.");
LPCTSTR const kCardTooSmall =
    _T("Writing the card failed: the image is larger than the card. Nothing has been written.");

bool WithinReach(DWORD dwStartSector, DWORD dwSectorCount)
{
    return dwStartSector <= kLastReachableSector && dwSectorCount <= kMostSectors;
}

HANDLE OpenDisk(const CString& strDiskNumber, DWORD dwAccess, DWORD dwShare)
{
    CString strPath = _T("\\\\.\\PhysicalDrive") + strDiskNumber;
    return CreateFileA(strPath, dwAccess, dwShare, nullptr, OPEN_EXISTING, 0, nullptr);
}

// A disk handle reaches the device with its first transfer: a disk that
// another program holds, or that no longer holds the card this command
// read, is refused there, before any byte moves. For the operator that is a
// disk that did not open.
bool DiskDidNotOpen(BOOL bDone, DWORD dwMoved, DWORD dwError)
{
    return !bDone && dwMoved == 0 && (dwError == ERROR_SHARING_VIOLATION || dwError == ERROR_NOT_READY);
}

}  // namespace

char* CKavrinoDlg::ReadSectors(DWORD dwStartSector, DWORD dwSectorCount, CString strDiskNumber)
{
    if (!WithinReach(dwStartSector, dwSectorCount)) {
        MessageBox(kReadFailed, nullptr, MB_OK);
        return nullptr;
    }
    DWORD dwBytes = dwSectorCount << kSectorShift;
    char* lpBuffer = static_cast<char*>(malloc(dwBytes));
    if (lpBuffer == nullptr) {
        MessageBox(kReadFailed, nullptr, MB_OK);
        return nullptr;
    }

    HANDLE hDisk = OpenDisk(strDiskNumber, GENERIC_READ, FILE_SHARE_READ);
    if (hDisk == INVALID_HANDLE_VALUE) {
        MessageBox(kNoDisk, nullptr, MB_OK);
        free(lpBuffer);
        return nullptr;
    }
    SetFilePointer(hDisk, static_cast<LONG>(dwStartSector << kSectorShift), nullptr, FILE_BEGIN);
    DWORD dwRead = 0;
    BOOL bRead = ReadFile(hDisk, lpBuffer, dwBytes, &dwRead, nullptr);
    DWORD dwError = GetLastError();
    CloseHandle(hDisk);

    if (!bRead || dwRead < dwBytes) {
        free(lpBuffer);
        MessageBox(DiskDidNotOpen(bRead, dwRead, dwError) ? kNoDisk : kReadFailed, nullptr, MB_OK);
        return nullptr;
    }
    return lpBuffer;
}

int CKavrinoDlg::WriteSectors(DWORD dwStartSector, DWORD dwSectorCount, CString strDiskNumber,
                              const char* lpSectors)
{
    if (!WithinReach(dwStartSector, dwSectorCount)) {
        MessageBox(kWriteFailed, nullptr, MB_OK);
        return 1;
    }
    DWORD dwBytes = dwSectorCount << kSectorShift;

    HANDLE hDisk = OpenDisk(strDiskNumber, GENERIC_WRITE, FILE_SHARE_WRITE);
    if (hDisk == INVALID_HANDLE_VALUE) {
        MessageBox(kNoDisk, nullptr, MB_OK);
        return 1;
    }
    SetFilePointer(hDisk, static_cast<LONG>(dwStartSector << kSectorShift), nullptr, FILE_BEGIN);
    DWORD dwWritten = 0;
    BOOL bWritten = WriteFile(hDisk, lpSectors, dwBytes, &dwWritten, nullptr);
    DWORD dwError = GetLastError();
    CloseHandle(hDisk);

    if (!bWritten || dwWritten != dwBytes) {
        // A write that would run past the end of the disk is refused whole.
        LPCTSTR lpszMessage = DiskDidNotOpen(bWritten, dwWritten, dwError) ? kNoDisk
                              : !bWritten && dwError == ERROR_SECTOR_NOT_FOUND ? kCardTooSmall
                                                                                : kWriteFailed;
        MessageBox(lpszMessage, nullptr, MB_OK);
        return 1;
    }
    return 0;
}
