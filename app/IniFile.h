// Reads and writes one string value at a time in one INI file.
#pragma once

#include "platform/platform.h"

class CIniFile
{
public:
    CIniFile();
    virtual ~CIniFile();

    // The file lies in the parent of the current directory: "..\<name>".
    void SetFileName(LPCTSTR lpszFileName);
    void ReadString(LPCTSTR lpszSection, LPCTSTR lpszKey, CString& strValue);
    void WriteString(LPCTSTR lpszSection, LPCTSTR lpszKey, LPCTSTR lpszValue);

private:
    CString m_strFileName;
};
