#include "app/OrvaldeMaker.h"

#include "app/OrvaldeMakerDlg.h"

BEGIN_MESSAGE_MAP(CKavrinoApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CKavrinoApp::CKavrinoApp() = default;

CKavrinoApp theApp;

BOOL CKavrinoApp::InitInstance()
{
    AfxEnableControlContainer();

    CKavrinoDlg dlg;
    m_pMainWnd = &dlg;
    INT_PTR nResponse = dlg.DoModal();
    (void)nResponse;

    // The dialog has closed: end the program instead of starting a message loop.
    return FALSE;
}
