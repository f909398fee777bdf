// The about box.
#pragma once

#include "platform/platform.h"
#include "res/resource.h"

class CAboutDlg : public CDialog
{
public:
    CAboutDlg();

    // The resource ID of the dialog template that this dialog class is built from.
    enum { IDD = IDD_ABOUTBOX };

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    DECLARE_MESSAGE_MAP()
};
