// The language dialog: the choice is stored at once and applies at the next start.
#pragma once

#include "app/IniFile.h"
#include "platform/platform.h"
#include "res/resource.h"

class Clanguagedlg : public CDialog
{
    DECLARE_DYNAMIC(Clanguagedlg)

public:
    Clanguagedlg(CWnd* pParent = nullptr);
    ~Clanguagedlg() override;

    enum { IDD = IDD_LANGUAGE_DIALOG };

    CButton m_btnEnglish;
    CButton m_btnChinese;
    CIniFile m_iniFile;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    afx_msg void OnBnClickedEnglish();
    afx_msg void OnBnClickedChinese();

    DECLARE_MESSAGE_MAP()
};
