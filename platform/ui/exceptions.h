// The class library's exceptions. They are thrown as pointers; whoever
// catches one shows it (ReportError) and then releases it with Delete().
// An exception that leaves a message handler is caught by the dispatch
// around the handler and shown in the class library's error box.
#pragma once

#include "platform/ui/cstring.h"
#include "platform/ui/msgmap.h"

class CException : public CObject {
public:
    DECLARE_DYNAMIC(CException)
    explicit CException(BOOL autoDelete = TRUE) : m_bAutoDelete(autoDelete) {}

    // The text that describes the exception; FALSE when there is none.
    virtual BOOL GetErrorMessage(LPTSTR buffer, UINT maxChars, UINT* helpContext = nullptr) const;
    // Shows the text in a message box of the given type; returns its result.
    virtual int ReportError(UINT type = MB_OK, UINT messageId = 0) const;
    void Delete();

    BOOL m_bAutoDelete;

protected:
    // The description; the base class has none.
    virtual CString Describe() const { return CString(); }
};

class CMemoryException : public CException {
public:
    DECLARE_DYNAMIC(CMemoryException)
protected:
    CString Describe() const override { return "Out of memory."; }
};

class CInvalidArgException : public CException {
public:
    DECLARE_DYNAMIC(CInvalidArgException)
protected:
    CString Describe() const override { return "Encountered an improper argument."; }
};

class CFileException : public CException {
public:
    DECLARE_DYNAMIC(CFileException)
    enum {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };

    CFileException(int cause = none, LONG osError = -1, LPCTSTR fileName = nullptr)
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName)
    {
    }

    // The cause that a platform error code stands for.
    static int OsErrorToException(LONG osError);

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;

protected:
    CString Describe() const override;
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowInvalidArgException();
[[noreturn]] void AfxThrowFileException(int cause, LONG osError = -1, LPCTSTR fileName = nullptr);
