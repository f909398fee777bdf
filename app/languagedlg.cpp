/*
 * A two-checkbox dialog that shows and stores the language choice in the language section of
 * langu.ini. DoDataExchange ticks the stored choice when the controls are bound. Each click writes
 * "1" to its own key and empties the other key, so the file names a single language for the main
 * dialog to read at the next start.
 */
#include "app/languagedlg.h"

IMPLEMENT_DYNAMIC(Clanguagedlg, CDialog)

Clanguagedlg::Clanguagedlg(CWnd* pParent) : CDialog(IDD_LANGUAGE_DIALOG, pParent)
{
    m_iniFile.SetFileName(_T("langu.ini"));
}

Clanguagedlg::~Clanguagedlg() = default;

void Clanguagedlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CHECK_ENGLISH, m_btnEnglish);
    DDX_Control(pDX, IDC_CHECK_CHINESE, m_btnChinese);

    // Ticks the stored choice; never clears a box.
    CString strValue;
    // English is read first, so when both keys are set only the English box is ticked.
    m_iniFile.ReadString(_T("language"), _T("english"), strValue);
    if (!strValue.IsEmpty()) {
        m_btnEnglish.SetCheck(BST_CHECKED);
        return;
    }
    m_iniFile.ReadString(_T("language"), _T("chinese"), strValue);
    if (!strValue.IsEmpty())
        m_btnChinese.SetCheck(BST_CHECKED);
}

BEGIN_MESSAGE_MAP(Clanguagedlg, CDialog)
    ON_BN_CLICKED(IDC_CHECK_ENGLISH, &Clanguagedlg::OnBnClickedEnglish)
    ON_BN_CLICKED(IDC_CHECK_CHINESE, &Clanguagedlg::OnBnClickedChinese)
END_MESSAGE_MAP()

void Clanguagedlg::OnBnClickedEnglish()
{
    m_iniFile.WriteString(_T("language"), _T("english"), _T("1"));
    m_iniFile.WriteString(_T("language"), _T("chinese"), _T(""));
    // Unticks the Chinese box on screen to match the key that was just emptied.
    m_btnChinese.SetCheck(BST_UNCHECKED);
}

void Clanguagedlg::OnBnClickedChinese()
{
    m_iniFile.WriteString(_T("language"), _T("chinese"), _T("1"));
    m_iniFile.WriteString(_T("language"), _T("english"), _T(""));
    m_btnEnglish.SetCheck(BST_UNCHECKED);
}
