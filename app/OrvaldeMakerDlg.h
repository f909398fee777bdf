// The main dialog: the disk list, the image choice, the partition-and-format
// switch and "Make". The card preparation members are defined in card/.
#pragma once

#include "app/IniFile.h"
#include "platform/platform.h"
#include "res/resource.h"

class CKavrinoDlg : public CDialog
{
public:
    CKavrinoDlg(CWnd* pParent = nullptr);
    ~CKavrinoDlg() override;

    enum { IDD = IDD_MAIN_DIALOG };

    CComboBox m_comboDisk;
    int m_nNoImage;  // 1 while no boot image is chosen, 0 after a pick
    CIniFile m_iniFile;

    // Card preparation. The disk is named by its number as decimal text.
    int PartitionDisk(CString strDiskNumber);
    char* ReadSectors(DWORD dwStartSector, DWORD dwSectorCount, CString strDiskNumber);
    int WriteSectors(DWORD dwStartSector, DWORD dwSectorCount, CString strDiskNumber,
                     const char* lpSectors);

protected:
    HICON m_hIcon;

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnCbnEditchangeComboDisk();
    afx_msg void OnBnClickedMake();
    afx_msg void OnBnClickedOpen();
    afx_msg void OnCbnSelchangeComboDisk();
    afx_msg void OnLanguage();
    afx_msg void OnVersion();
    afx_msg void OnUpdate();

    DECLARE_MESSAGE_MAP()

private:
    void AddSystemMenuItems();
    void ApplyLanguage();
    void ListDisks();
    BOOL PartitionAndFormat(int nDisk, const CString& strDiskNumber, LPCTSTR lpszPartitionFailure);
    BOOL ImageNamedTooLarge();
    BOOL ImageTooLarge(ULONGLONG ullLength);
    void WriteImage(const CString& strDiskNumber);
    char* ReadImage(const CString& strImagePath, DWORD* pdwSectors);
};
