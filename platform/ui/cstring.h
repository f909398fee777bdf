// CString: the class library's text type in the ANSI code page, which on
// this platform is UTF-8. Lengths and positions count bytes, as they do for
// any multi-byte ANSI text. Pass a CString to Format's "%s" as (LPCTSTR)s.
#pragma once

#include <string>

#include "platform/win/types.h"

class CString {
public:
    CString() = default;
    CString(const char* text);  // NOLINT: implicit, as the class library's
    CString(const char* text, int length);
    CString(char ch, int repeat = 1);
    CString(const std::string& text) : m_text(text) {}

    operator LPCTSTR() const { return m_text.c_str(); }
    const std::string& str() const { return m_text; }

    CString& operator=(const char* text);
    CString& operator=(char ch);
    CString& operator+=(const CString& other);
    CString& operator+=(const char* text);
    CString& operator+=(char ch);

    int GetLength() const { return static_cast<int>(m_text.size()); }
    BOOL IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    char GetAt(int index) const;
    char operator[](int index) const { return GetAt(index); }
    void SetAt(int index, char ch);

    // printf-style; the result replaces the text.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Text of string-table entry `id`; FALSE (and an empty text) when missing.
    BOOL LoadString(UINT id);

    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    int Find(const char* sub, int start = 0) const;
    int Find(char ch, int start = 0) const;
    int ReverseFind(char ch) const;
    int Compare(const char* other) const;
    int CompareNoCase(const char* other) const;
    CString& MakeUpper();
    CString& MakeLower();
    CString& Trim();

    // Direct access to the bytes: room for at least minLength bytes plus the
    // terminator; ReleaseBuffer(-1) takes the length up to the first zero.
    char* GetBuffer(int minLength = 0);
    void ReleaseBuffer(int newLength = -1);

private:
    std::string m_text;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const char* b);
CString operator+(const char* a, const CString& b);
CString operator+(const CString& a, char b);
CString operator+(char a, const CString& b);
bool operator==(const CString& a, const CString& b);
bool operator==(const CString& a, const char* b);
bool operator==(const char* a, const CString& b);
bool operator!=(const CString& a, const CString& b);
bool operator!=(const CString& a, const char* b);
bool operator!=(const char* a, const CString& b);
bool operator<(const CString& a, const CString& b);
