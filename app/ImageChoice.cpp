// The boot image choice, and painting the icon while minimised.
#include "app/OrvaldeMakerDlg.h"

void CKavrinoDlg::OnBnClickedOpen()
{
    // The first TRUE makes this an open dialog, and the last asks for the Vista-style dialog.
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, nullptr,
                       nullptr, 0, TRUE);
    dialog.GetOFN().lpstrTitle = _T("File open dialogs");
    // The filter holds its own NUL separators and ends in a double NUL, as the open dialog
    // expects.
    dialog.GetOFN().lpstrFilter = _T("Text Files(*.bin)\0*.bin\0\0");

    if (dialog.DoModal() == IDOK) {
        SetDlgItemText(IDC_EDIT_FILE, dialog.GetPathName());
        // A cancel sets the flag back to 1 even after an earlier pick, but the old path stays in
        // the field.
        m_nNoImage = 0;
    } else {
        m_nNoImage = 1;
    }
}

void CKavrinoDlg::OnPaint()
{
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

    int cxIcon = GetSystemMetrics(SM_CXICON);
    int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    // This centres the icon, and the +1 rounds odd differences up. For example, a width of 33 and
    // an icon of 32 give x = 1.
    int x = (rect.Width() - cxIcon + 1) / 2;
    int y = (rect.Height() - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CKavrinoDlg::OnQueryDragIcon()
{
    return static_cast<HCURSOR>(m_hIcon);
}

void CKavrinoDlg::OnCbnEditchangeComboDisk()
{
    // Typed text counts only when "Make" reads it.
}
