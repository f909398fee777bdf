// Control classes: CButton, CComboBox, CEdit, CStatic.
#pragma once

#include "platform/ui/wnd.h"

class CButton : public CWnd {
public:
    DECLARE_DYNAMIC(CButton)
    int GetCheck() const;
    void SetCheck(int check);
};

// A sorted combo box (CBS_SORT) keeps its entries in case-insensitive text
// order; AddString returns the index where the entry went.
class CComboBox : public CWnd {
public:
    DECLARE_DYNAMIC(CComboBox)
    int AddString(LPCTSTR text);
    int InsertString(int index, LPCTSTR text);
    int DeleteString(UINT index);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int select);
    int GetLBTextLen(int index) const;
    // Raises CInvalidArgException* for an index that names no entry.
    void GetLBText(int index, CString& text) const;
    int GetLBText(int index, LPTSTR buffer) const;
    int FindStringExact(int startAfter, LPCTSTR text) const;
};

class CEdit : public CWnd {
public:
    DECLARE_DYNAMIC(CEdit)
};

class CStatic : public CWnd {
public:
    DECLARE_DYNAMIC(CStatic)
};
