// The Help menu, the two system-menu items and the updater hand-over.
#include "app/AboutDlg.h"
#include "app/OrvaldeMakerDlg.h"
#include "app/languagedlg.h"

namespace {

// The language item's command is 1, which the usual 0xFFF0 mask would
// never match; the about test runs first.
const UINT kAboutMask = 0xFFF0;
const UINT kLanguageMask = 0xFF0F;

typedef int (*UpdateEntryPoint)();

}  // namespace

void CKavrinoDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    if ((nID & kAboutMask) == IDM_ABOUTBOX)
        OnVersion();
    else if ((nID & kLanguageMask) == IDM_LANGUAGE)
        OnLanguage();
    else
        CDialog::OnSysCommand(nID, lParam);
}

void CKavrinoDlg::OnLanguage()
{
    Clanguagedlg dlg(nullptr);
    dlg.DoModal();
}

void CKavrinoDlg::OnVersion()
{
    CAboutDlg dlg;
    dlg.DoModal();
}

void CKavrinoDlg::OnUpdate()
{
    HMODULE hUpdater = LoadLibraryA(_T("Update.dll"));
    if (hUpdater == nullptr)
        return;
    FARPROC entry = GetProcAddress(hUpdater, _T("NewTestFtpUpdate"));
    if (entry != nullptr)
        reinterpret_cast<UpdateEntryPoint>(reinterpret_cast<void (*)()>(entry))();
    FreeLibrary(hUpdater);
}
