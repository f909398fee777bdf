// Choosing a disk checks that its volume holds a card: a hidden "dir" of the
// card's root goes into a listing file, and an empty listing means no card.
#include <cstring>

#include "app/OrvaldeMakerDlg.h"

namespace {

const int kModulePathLength = 256;

CString ListingPath(const CString& strDrive, const CString& strLetter)
{
    // For drive "C:" and letter "E" this gives "C:\temporvaldeE", so each card letter gets its own
    // listing file in the root of the program's own drive.
    return strDrive + _T("\\temporvalde") + strLetter;
}

void RunHidden(LPCTSTR lpszFile, LPCTSTR lpszParameters)
{
    SHELLEXECUTEINFOA info;
    memset(&info, 0, sizeof(info));
    info.cbSize = sizeof(info);
    // The process handle is kept so the caller can wait for dir to finish; reading the listing
    // before then could find it empty or unwritten.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = lpszFile;
    info.lpParameters = lpszParameters;
    info.nShow = SW_HIDE;
    ShellExecuteExA(&info);
    // A failed start gives no handle, so nothing is waited for and the listing may not exist.
    if (info.hProcess != nullptr) {
        WaitForSingleObject(info.hProcess, INFINITE);
        CloseHandle(info.hProcess);
    }
}

}  // namespace

void CKavrinoDlg::OnCbnSelchangeComboDisk()
{
    char szModulePath[kModulePathLength];
    memset(szModulePath, 0, sizeof(szModulePath));
    GetModuleFileNameA(nullptr, szModulePath, kModulePathLength);
    char szDrive[_MAX_DRIVE];
    char szDir[kModulePathLength];
    char szName[kModulePathLength];
    char szExt[kModulePathLength];
    _splitpath(szModulePath, szDrive, szDir, szName, szExt);
    CString strDrive(szDrive);

    GetDlgItem(IDC_BUTTON_MAKE)->EnableWindow(TRUE);

    CString strEntry;
    m_comboDisk.GetLBText(m_comboDisk.GetCurSel(), strEntry);
    // Entries end in the drive letter, as in "SD-card1:D", so the last character is the letter.
    CString strLetter = strEntry.Right(1);

    CString strParameters =
        _T("/C dir ") + strLetter + _T(":\\ > ") + ListingPath(strDrive, strLetter);
    RunHidden(_T("cmd.exe"), strParameters);

    CFile listing;
    BOOL bOpened = listing.Open(ListingPath(strDrive, strLetter), CFile::modeReadWrite);
    // A listing that opens but is empty means dir wrote nothing for that root, taken as no card,
    // and the dialog closes. A listing that cannot be opened passes as a card present.
    if (bOpened && listing.GetLength() == 0) {
        MessageBox(_T("Please plugin  your SD-card: ") + strLetter, nullptr, MB_OK);
        GetDlgItem(IDC_BUTTON_MAKE)->EnableWindow(FALSE);
        SendMessage(WM_CLOSE, 0, 0);
    }
    if (bOpened)
        listing.Close();
    // The listing is deleted in every case, so the next selection starts from a fresh file.
    DeleteFileA(ListingPath(strDrive, strLetter));
}
