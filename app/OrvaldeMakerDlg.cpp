/*
 * Builds the main dialog from its template, loads the application icon and binds the disk combo
 * box to m_comboDisk. It routes system, paint, control and Help menu commands to their handlers.
 * The English and Chinese Help items share the same Version, Language and Update handlers.
 */
#include "app/OrvaldeMakerDlg.h"

CKavrinoDlg::CKavrinoDlg(CWnd* pParent) : CDialog(IDD_MAIN_DIALOG, pParent)
{
    m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
}

CKavrinoDlg::~CKavrinoDlg() = default;

void CKavrinoDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    // DDX_Control subclasses the combo box, so m_comboDisk is usable once CDialog::OnInitDialog
    // has run.
    DDX_Control(pDX, IDC_COMBO_DISK, m_comboDisk);
}

BEGIN_MESSAGE_MAP(CKavrinoDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_CBN_EDITCHANGE(IDC_COMBO_DISK, &CKavrinoDlg::OnCbnEditchangeComboDisk)
    ON_BN_CLICKED(IDC_BUTTON_MAKE, &CKavrinoDlg::OnBnClickedMake)
    ON_BN_CLICKED(IDC_BUTTON_OPEN, &CKavrinoDlg::OnBnClickedOpen)
    ON_CBN_SELCHANGE(IDC_COMBO_DISK, &CKavrinoDlg::OnCbnSelchangeComboDisk)
    ON_COMMAND(ID_HELP_LANGUAGE, &CKavrinoDlg::OnLanguage)
    ON_COMMAND(ID_HELP_VERSION, &CKavrinoDlg::OnVersion)
    ON_COMMAND(ID_HELP_UPDATE, &CKavrinoDlg::OnUpdate)
    ON_COMMAND(ID_HELP_VERSION_CN, &CKavrinoDlg::OnVersion)
    ON_COMMAND(ID_HELP_LANGUAGE_CN, &CKavrinoDlg::OnLanguage)
    ON_COMMAND(ID_HELP_UPDATE_CN, &CKavrinoDlg::OnUpdate)
END_MESSAGE_MAP()
