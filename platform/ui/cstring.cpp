/*
 * Implements CString as a wrapper around one std::string of bytes. Null text pointers are read as
 * empty strings, and substring positions are clamped into range. GetAt, SetAt and formatting with
 * a null format raise the invalid-argument exception instead. GetBuffer and ReleaseBuffer let C
 * code write into the storage directly, and ReleaseBuffer trims it back afterwards.
 */
#include "platform/ui/cstring.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "platform/ui/exceptions.h"
#include "platform/ui/resource_records.h"

namespace {

std::string VFormat(const char* format, va_list args)
{
    if (format == nullptr) AfxThrowInvalidArgException();
    va_list copy;
    // The first vsnprintf consumes its va_list, so a copy is measured and the original is kept for
    // the real write. The measured length excludes the terminator, hence the +1 and the resize
    // afterwards: "%d" with 42 measures 2, allocates 3 and ends at length 2.
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed < 0) AfxThrowInvalidArgException();
    std::string out(static_cast<size_t>(needed) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(needed));
    return out;
}

int Clamp(int value, int low, int high)
{
    return std::max(low, std::min(value, high));
}

}  // namespace

CString::CString(const char* text) : m_text(text ? text : "") {}

// A null pointer or a non-positive length yields an empty string. Otherwise exactly length bytes
// are copied, embedded zeros included.
CString::CString(const char* text, int length)
    : m_text(text && length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string())
{
}

// A negative repeat count yields an empty string.
CString::CString(char ch, int repeat) : m_text(static_cast<size_t>(std::max(repeat, 0)), ch) {}

CString& CString::operator=(const char* text)
{
    m_text = text ? text : "";
    return *this;
}

CString& CString::operator=(char ch)
{
    m_text.assign(1, ch);
    return *this;
}

CString& CString::operator+=(const CString& other)
{
    m_text += other.m_text;
    return *this;
}

CString& CString::operator+=(const char* text)
{
    if (text) m_text += text;
    return *this;
}

CString& CString::operator+=(char ch)
{
    m_text += ch;
    return *this;
}

char CString::GetAt(int index) const
{
    if (index < 0 || index >= GetLength()) AfxThrowInvalidArgException();
    return m_text[static_cast<size_t>(index)];
}

void CString::SetAt(int index, char ch)
{
    if (index < 0 || index >= GetLength()) AfxThrowInvalidArgException();
    m_text[static_cast<size_t>(index)] = ch;
}

void CString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = VFormat(format, args);
    va_end(args);
    m_text = std::move(text);
}

void CString::AppendFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = VFormat(format, args);
    va_end(args);
    m_text += text;
}

BOOL CString::LoadString(UINT id)
{
    const char* text = kv::res::FindString(static_cast<int>(id));
    m_text = text ? text : "";
    return text != nullptr;
}

CString CString::Left(int count) const
{
    return CString(m_text.substr(0, static_cast<size_t>(Clamp(count, 0, GetLength()))));
}

CString CString::Right(int count) const
{
    // Right(3) on "abcdef" starts at 6 - 3 = 3 and gives "def"; Right(10) clamps to 6 and gives
    // the whole string.
    int n = Clamp(count, 0, GetLength());
    return CString(m_text.substr(static_cast<size_t>(GetLength() - n)));
}

CString CString::Mid(int first) const
{
    return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const
{
    // Mid(4, 10) on "abcdef" starts at 4 and takes min(10, 2) = 2 bytes, giving "ef". A start past
    // the end gives an empty string.
    int start = Clamp(first, 0, GetLength());
    int n = Clamp(count, 0, GetLength() - start);
    return CString(m_text.substr(static_cast<size_t>(start), static_cast<size_t>(n)));
}

int CString::Find(const char* sub, int start) const
{
    // The text search accepts a start equal to the length, where an empty needle is found. The
    // character search below needs a start inside the string.
    if (sub == nullptr || start < 0 || start > GetLength()) return -1;
    size_t at = m_text.find(sub, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(char ch, int start) const
{
    if (start < 0 || start >= GetLength()) return -1;
    size_t at = m_text.find(ch, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(char ch) const
{
    size_t at = m_text.rfind(ch);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Compare(const char* other) const
{
    return std::strcmp(m_text.c_str(), other ? other : "");
}

int CString::CompareNoCase(const char* other) const
{
    return strcasecmp(m_text.c_str(), other ? other : "");
}

CString& CString::MakeUpper()
{
    // Each byte is cast to unsigned char first, so bytes above 127 never reach toupper as negative
    // values.
    for (char& c : m_text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return *this;
}

CString& CString::MakeLower()
{
    for (char& c : m_text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return *this;
}

CString& CString::Trim()
{
    // Only space, tab, CR and LF count as blank.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t first = 0;
    while (first < m_text.size() && blank(m_text[first])) ++first;
    size_t last = m_text.size();
    while (last > first && blank(m_text[last - 1])) --last;
    m_text = m_text.substr(first, last - first);
    return *this;
}

char* CString::GetBuffer(int minLength)
{
    // The buffer never shrinks here: its size is the larger of the current length and minLength,
    // and any added bytes are zero.
    size_t room = std::max(m_text.size(), static_cast<size_t>(std::max(minLength, 0)));
    m_text.resize(room);
    return m_text.data();
}

void CString::ReleaseBuffer(int newLength)
{
    // A negative length keeps the text up to the first zero byte, which suits text a C function
    // has just written. A given length can only shorten the text, never grow it.
    if (newLength < 0) {
        m_text.resize(std::strlen(m_text.c_str()));
    } else {
        m_text.resize(static_cast<size_t>(std::min(newLength, GetLength())));
    }
}

CString operator+(const CString& a, const CString& b) { return CString(a.str() + b.str()); }
CString operator+(const CString& a, const char* b) { CString r(a); r += b; return r; }
CString operator+(const char* a, const CString& b) { CString r(a); r += b; return r; }
CString operator+(const CString& a, char b) { CString r(a); r += b; return r; }
CString operator+(char a, const CString& b) { CString r(a); r += b; return r; }
bool operator==(const CString& a, const CString& b) { return a.str() == b.str(); }
// Comparison with a C string goes through Compare, so a null pointer equals an empty CString.
bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
bool operator==(const char* a, const CString& b) { return b.Compare(a) == 0; }
bool operator!=(const CString& a, const CString& b) { return !(a == b); }
bool operator!=(const CString& a, const char* b) { return !(a == b); }
bool operator!=(const char* a, const CString& b) { return !(a == b); }
// Ordering is byte-wise and case-sensitive, as for std::string.
bool operator<(const CString& a, const CString& b) { return a.str() < b.str(); }
