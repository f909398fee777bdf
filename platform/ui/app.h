// The application object and the class library's global functions.
//
// The one CWinApp-derived global registers itself on construction. The
// entry point (AfxWinMain) makes the Qt application, names the application
// after the executable (file name without extension) unless the object was
// given a name, and runs InitInstance; FALSE ends the run after ExitInstance.
#pragma once

#include "platform/ui/wnd.h"

class CWinThread : public CCmdTarget {
public:
    CWnd* m_pMainWnd = nullptr;
    virtual BOOL InitInstance() { return FALSE; }
    virtual int ExitInstance() { return 0; }
    virtual int Run();
};

class CWinApp : public CWinThread {
public:
    explicit CWinApp(LPCTSTR appName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    LPCTSTR m_pszAppName = nullptr;
    LPCTSTR m_pszExeName = nullptr;
    HINSTANCE m_hInstance = nullptr;

    BOOL InitInstance() override;
    int ExitInstance() override;
    // Icon resource `id`; shared, never to be destroyed. nullptr when missing.
    HICON LoadIcon(UINT id) const;

    // The help command: there is no help content, so nothing shows.
    afx_msg void OnHelp();

    DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
void AfxEnableControlContainer(void* containerManager = nullptr);
// A box owned by the active window, captioned with the application name.
int AfxMessageBox(LPCTSTR text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT stringId, UINT type = MB_OK, UINT helpId = UINT(-1));
int AfxWinMain(int argc, char** argv);
