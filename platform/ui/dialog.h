// CDialog: a modal dialog built from a dialog template.
//
// DoModal makes the window and its controls, calls OnInitDialog before the
// window shows, then runs a nested event loop until EndDialog. The owner (the
// parent given, else the application's main window) is disabled meanwhile.
// Enter sends the default command (IDOK) unless a push button has the focus,
// which is clicked instead; Esc sends IDCANCEL; the close box and Alt+F4
// arrive as WM_SYSCOMMAND SC_CLOSE; F1 sends ID_HELP to the main window;
// Alt+Space opens the system menu.
#pragma once

#include "platform/ui/wnd.h"

namespace kv::ui {
struct ModalLoop;
}

class CDialog : public CWnd {
public:
    DECLARE_DYNAMIC(CDialog)
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // The dialog's result, or -1 at once when its template or a resource it
    // names is missing (or there is no application to show it in).
    virtual INT_PTR DoModal();
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Dialog units of this dialog's font to pixels.
    void MapDialogRect(LPRECT rect) const;

    UINT m_nIDHelp;
    CWnd* m_pParentWnd;

protected:
    UINT m_nIDTemplate;
    bool m_bEnded = false;  // EndDialog has run: the modal loop is ending

    DECLARE_MESSAGE_MAP()

private:
    CWnd* ModalOwner();

    int m_nModalResult = -1;
    kv::ui::ModalLoop* m_loop = nullptr;
};

class CCommonDialog : public CDialog {
public:
    explicit CCommonDialog(CWnd* parent) : CDialog(0, parent) {}
};
