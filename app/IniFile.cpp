/*
 * Wraps the Windows private-profile calls around one stored file name. SetFileName must be called
 * before any read or write.
 */
#include "app/IniFile.h"

namespace {
// Room for the longest value the profile API hands back, and its terminator.
const int kValueBufferLength = 260;
}

CIniFile::CIniFile() = default;

CIniFile::~CIniFile() = default;

void CIniFile::SetFileName(LPCTSTR lpszFileName)
{
    m_strFileName.Format(_T("..\\%s"), lpszFileName);
}

void CIniFile::ReadString(LPCTSTR lpszSection, LPCTSTR lpszKey, CString& strValue)
{
    // A missing key reads as an empty string because the default passed is empty. Longer values
    // are cut to fit the 260-character buffer, and ReleaseBuffer sets the length from the
    // terminator.
    LPTSTR buffer = strValue.GetBuffer(kValueBufferLength);
    GetPrivateProfileStringA(lpszSection, lpszKey, _T(""), buffer, kValueBufferLength,
                             m_strFileName);
    strValue.ReleaseBuffer();
}

void CIniFile::WriteString(LPCTSTR lpszSection, LPCTSTR lpszKey, LPCTSTR lpszValue)
{
    WritePrivateProfileStringA(lpszSection, lpszKey, lpszValue, m_strFileName);
}
