// Bringing the main dialog into its start state: system menu, icons,
// language, and the list of disks by their card labels.
#include "app/OrvaldeMakerDlg.h"
#include "card/VolumeQueries.h"

namespace {

// Physical drives 1 to 255 are probed, because the loop in ListDisks starts at 1.
const int kLastDiskNumber = 255;

struct ControlText {
    int nID;
    LPCTSTR lpszText;
};

// Set in this order; the menu and then the caption follow.
const ControlText kChineseTexts[] = {
    {IDC_STATIC_DISK, _T("选中SD卡：")},
    {IDC_STATIC_PARTITION, _T("分区和格式化：")},
    {IDC_STATIC_FILE, _T("选择文件：")},
    {IDC_CHECK_PARTITION, _T("是")},
    {IDC_BUTTON_MAKE, _T("制作")},
    {IDC_BUTTON_OPEN, _T("打开")},
};

// The separator and the item are added only when the string resource loads to non-empty text;
// otherwise the menu is left as it was.
void AppendItem(CMenu* pMenu, UINT nStringID, UINT nCommand)
{
    CString strText;
    strText.LoadString(nStringID);
    if (!strText.IsEmpty()) {
        pMenu->AppendMenu(MF_SEPARATOR);
        pMenu->AppendMenu(MF_STRING, nCommand, strText);
    }
}

}  // namespace

BOOL CKavrinoDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    AddSystemMenuItems();
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    ApplyLanguage();
    // The dialog starts with no boot image chosen, and OnBnClickedOpen sets this to 0 after a
    // pick.
    m_nNoImage = 1;
    ListDisks();

    // With no disk listed, the user is asked to insert a card and the dialog closes itself.
    if (m_comboDisk.GetCount() > 0)
        return TRUE;
    MessageBox(_T(" Please insert your card!"), nullptr, MB_OK);
    SendMessage(WM_CLOSE, 0, 0);
    return FALSE;
}

void CKavrinoDlg::AddSystemMenuItems()
{
    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (pSysMenu == nullptr)
        return;
    AppendItem(pSysMenu, IDS_ABOUTBOX, IDM_ABOUTBOX);
    AppendItem(pSysMenu, IDS_LANGUAGE, IDM_LANGUAGE);
}

void CKavrinoDlg::ApplyLanguage()
{
    m_iniFile.SetFileName(_T("langu.ini"));
    CString strEnglish;
    CString strChinese;
    m_iniFile.ReadString(_T("language"), _T("english"), strEnglish);
    m_iniFile.ReadString(_T("language"), _T("chinese"), strChinese);

    // The window keeps the attached menu until it is destroyed.
    CMenu menu;
    // Chinese takes precedence when both keys are set. When neither is set, the resource texts
    // stay and no menu is attached.
    if (!strChinese.IsEmpty()) {
        for (const ControlText& text : kChineseTexts)
            GetDlgItem(text.nID)->SetWindowText(text.lpszText);
        menu.LoadMenu(IDR_MENU_CHINESE);
        SetMenu(&menu);
        // Detach leaves the menu handle with the window, so the local CMenu's destructor does not
        // destroy the menu that is now in use.
        menu.Detach();
        SetWindowText(_T("uboot烧卡工具"));
    } else if (!strEnglish.IsEmpty()) {
        menu.LoadMenu(IDR_MENU_ENGLISH);
        SetMenu(&menu);
        menu.Detach();
    }
}

void CKavrinoDlg::ListDisks()
{
    for (int nDisk = 1; nDisk <= kLastDiskNumber; ++nDisk) {
        CString strPath;
        strPath.Format(_T("\\\\.\\PhysicalDrive%d"), nDisk);
        // The open only tests that the drive exists. The handle is closed as soon as the label is
        // added.
        HANDLE hDisk = CreateFileA(strPath, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        if (hDisk == INVALID_HANDLE_VALUE)
            continue;
        // The letter is 'A' plus the volume index. An index of 3 gives 'D', so disk 2 is listed as
        // "SD-card2:D".
        char cLetter = static_cast<char>('A' + GetCardDriveIndex(nDisk));
        CString strLabel;
        strLabel.Format(_T("SD-card%d:%c"), nDisk, cLetter);
        m_comboDisk.AddString(strLabel);
        CloseHandle(hDisk);
    }
}
