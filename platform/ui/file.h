// CFile: a binary file of the program's (Windows) paths. Failures of the
// throwing calls raise CFileException*; Open reports them in its record.
// Opening without a share flag takes the file exclusively for writers:
// a second exclusive opener fails with a sharing violation.
#pragma once

#include "platform/ui/exceptions.h"

// What CFile::GetStatus tells of a file: its length.
struct CFileStatus {
    ULONGLONG m_size = 0;
};

class CFile : public CObject {
public:
    DECLARE_DYNAMIC(CFile)
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

    CFile() = default;
    CFile(LPCTSTR fileName, UINT openFlags);  // throws CFileException*
    ~CFile() override;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    virtual BOOL Open(LPCTSTR fileName, UINT openFlags, CFileException* error = nullptr);
    // The status of the file a path names (links followed), without opening
    // it; FALSE when there is no such file.
    static BOOL GetStatus(LPCTSTR fileName, CFileStatus& status);
    virtual ULONGLONG GetLength() const;
    virtual UINT Read(void* buffer, UINT count);
    virtual void Write(const void* buffer, UINT count);
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    virtual void Close();
    virtual void Abort();  // closes without raising

    CString GetFilePath() const { return m_strFileName; }

private:
    [[noreturn]] void ThrowErrno(int err) const;

    int m_fd = -1;
    CString m_strFileName;
};
