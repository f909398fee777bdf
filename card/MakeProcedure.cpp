// "Make": partition and format the chosen card as the "Yes" box says, then
// write the boot image from sector 0 on, keeping the card's own partition
// table and boot signature (bytes 446 to 511 of sector 0).
#include <cstring>
#include <new>

#include "app/OrvaldeMakerDlg.h"
#include "card/DiskNumber.h"
#include "card/VolumeQueries.h"

namespace {

const DWORD kSectorShift = 9;
const DWORD kTableOffset = 446;
const DWORD kTableLength = 66;  // four partition entries and the boot signature
// From this length on the sector count no longer fits one sector write.
const ULONGLONG kFirstImageLengthTooLarge = 4294966783ULL;

struct FormatOutcome {
    int nResult;
    LPCTSTR lpszMessage;
};

const FormatOutcome kFormatFailures[] = {
    {static_cast<int>(SHFMT_ERROR), _T("last format error!")},
    {static_cast<int>(SHFMT_CANCEL), _T("format canceled!")},
    {static_cast<int>(SHFMT_NOFORMAT), _T("fatal error!Cannot format SD-card!")},
};

DWORD SectorCount(DWORD dwLength)
{
    return ((dwLength + 1) >> kSectorShift) + 1;
}

}  // namespace

void CKavrinoDlg::OnBnClickedMake()
{
    CString strLabel;
    m_comboDisk.GetWindowText(strLabel);
    if (strLabel.IsEmpty())
        return;

    int nDisk = ParseDiskNumber(strLabel);
    if (nDisk <= 0) {
        MessageBox(m_nNoImage == 1 ? _T("Choose your disk and bin files！") : _T("Choose your disk！"),
                   nullptr, MB_OK);
        return;
    }
    CString strDiskNumber;
    strDiskNumber.Format(_T("%d"), nDisk);
    BOOL bPartition = GetDlgItem(IDC_CHECK_PARTITION)->SendMessage(BM_GETCHECK, 0, 0) != 0;

    if (m_nNoImage == 1 && !bPartition) {
        MessageBox(_T("Please choose your bin files！"), nullptr, MB_OK);
        return;
    }
    // An image that no card can take is refused before the card is touched.
    // This is a look by name only: what is written is decided on the open
    // file, once the card is ready for it.
    if (m_nNoImage == 0 && ImageNamedTooLarge())
        return;
    if (bPartition) {
        LPCTSTR lpszFailure = m_nNoImage == 1 ? _T("fail to disk partition!")
                                              : _T("fail to partition the disk");
        if (!PartitionAndFormat(nDisk, strDiskNumber, lpszFailure))
            return;
    }
    if (m_nNoImage == 0)
        WriteImage(strDiskNumber);
}

BOOL CKavrinoDlg::PartitionAndFormat(int nDisk, const CString& strDiskNumber,
                                     LPCTSTR lpszPartitionFailure)
{
    if (PartitionDisk(strDiskNumber) != 0) {
        MessageBox(lpszPartitionFailure, nullptr, MB_OK);
        return FALSE;
    }
    MessageBox(_T("Partition has been finished，start to format the disk!"), nullptr, MB_OK);

    int nDrive = GetCardDriveIndex(nDisk);
    int nResult = static_cast<int>(
        SHFormatDrive(GetSafeHwnd(), static_cast<UINT>(nDrive), SHFMT_ID_DEFAULT, SHFMT_OPT_FULL));
    for (const FormatOutcome& failure : kFormatFailures) {
        if (nResult == failure.nResult) {
            MessageBox(failure.lpszMessage, nullptr, MB_OK);
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CKavrinoDlg::ImageNamedTooLarge()
{
    CString strImagePath;
    GetDlgItemText(IDC_EDIT_FILE, strImagePath);
    CFileStatus status;
    return CFile::GetStatus(strImagePath, status) && ImageTooLarge(status.m_size);
}

BOOL CKavrinoDlg::ImageTooLarge(ULONGLONG ullLength)
{
    if (ullLength < kFirstImageLengthTooLarge)
        return FALSE;
    CString strMessage;
    strMessage.Format(_T("The boot image is too large: at most %llu bytes can be written to a card."),
                      static_cast<unsigned long long>(kFirstImageLengthTooLarge - 1));
    MessageBox(strMessage, nullptr, MB_OK);
    return TRUE;
}

void CKavrinoDlg::WriteImage(const CString& strDiskNumber)
{
    char* lpCardSector = ReadSectors(0, 1, strDiskNumber);
    if (lpCardSector == nullptr)
        return;

    CString strImagePath;
    GetDlgItemText(IDC_EDIT_FILE, strImagePath);
    DWORD dwSectors = 0;
    char* lpImage = nullptr;
    try {
        lpImage = ReadImage(strImagePath, &dwSectors);
    } catch (...) {
        // The card's sector is ours to release; the class library reports the error.
        free(lpCardSector);
        throw;
    }
    if (lpImage == nullptr) {
        free(lpCardSector);
        return;
    }

    memcpy(lpImage + kTableOffset, lpCardSector + kTableOffset, kTableLength);
    free(lpCardSector);
    int nResult = WriteSectors(0, dwSectors, strDiskNumber, lpImage);
    delete[] lpImage;
    if (nResult == 0)
        MessageBox(_T("Success！"), nullptr, MB_OK);
}

// The image as it is now, measured and read through one open: a buffer of
// whole sectors, zero behind the image. Null when it is too large to write
// (the operator has been told). Only a regular file opens: a pipe, a device
// or a folder raises the file exception, as does a file that cannot be read.
char* CKavrinoDlg::ReadImage(const CString& strImagePath, DWORD* pdwSectors)
{
    CFile image(strImagePath, CFile::typeBinary);
    ULONGLONG ullLength = image.GetLength();
    if (ImageTooLarge(ullLength))
        return nullptr;
    DWORD dwLength = static_cast<DWORD>(ullLength);
    *pdwSectors = SectorCount(dwLength);
    size_t nBytes = static_cast<size_t>(*pdwSectors) << kSectorShift;
    char* lpImage = new (std::nothrow) char[nBytes];
    if (lpImage == nullptr)
        AfxThrowMemoryException();
    try {
        // A file that shrank since it was measured must not leave stale bytes.
        if (image.Read(lpImage, dwLength) != dwLength)
            AfxThrowFileException(CFileException::endOfFile, static_cast<LONG>(ERROR_HANDLE_EOF),
                                  image.GetFilePath());
        image.Close();
    } catch (...) {
        delete[] lpImage;
        throw;
    }
    // Zero fill behind the image, written after it so the buffer is touched once.
    memset(lpImage + dwLength, 0, nBytes - dwLength);
    return lpImage;
}
