/*
 * Implements the class library's exceptions: message text, the error box, self-deletion, and
 * turning platform error codes into file-exception causes. Each subclass supplies only its
 * Describe() text. GetErrorMessage and ReportError both build on Describe(). The Afx throw helpers
 * raise heap-allocated exceptions, which is what lets a catcher release one with Delete().
 */
#include "platform/ui/exceptions.h"

#include <cstring>

#include "platform/ui/app.h"

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CInvalidArgException, CException)
IMPLEMENT_DYNAMIC(CFileException, CException)

BOOL CException::GetErrorMessage(LPTSTR buffer, UINT maxChars, UINT* helpContext) const
{
    // The help context is always zeroed, since no exception here carries one.
    if (helpContext) *helpContext = 0;
    CString text = Describe();
    if (buffer && maxChars > 0) {
        // The text is cut to maxChars - 1 characters and then terminated. With maxChars 1 the
        // buffer gets only the terminator, but the result still says whether a description exists.
        std::strncpy(buffer, text, maxChars - 1);
        buffer[maxChars - 1] = '\0';
    }
    return !text.IsEmpty();
}

int CException::ReportError(UINT type, UINT messageId) const
{
    CString text = Describe();
    if (text.IsEmpty()) {
        // When there is no description, the message resource is tried first and the fixed sentence
        // is used last. A messageId of 0 skips the resource lookup.
        if (messageId == 0 || !text.LoadString(messageId)) text = "An unsupported operation was attempted.";
    }
    return AfxMessageBox(text, type);
}

void CException::Delete()
{
    // Only auto-deleting exceptions free themselves. The throw helpers below allocate with new, so
    // a catcher must call this rather than let the pointer drop.
    if (m_bAutoDelete) delete this;
}

int CFileException::OsErrorToException(LONG osError)
{
    switch (static_cast<DWORD>(osError)) {
    case ERROR_SUCCESS: return none;
    case ERROR_FILE_NOT_FOUND: return fileNotFound;
    case ERROR_PATH_NOT_FOUND: return badPath;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return accessDenied;
    case ERROR_INVALID_HANDLE: return invalidFile;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK: return badSeek;
    case ERROR_SHARING_VIOLATION: return sharingViolation;
    case ERROR_HANDLE_EOF: return endOfFile;
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE: return hardIO;
    // Platform codes not listed here, including the -1 default for an unknown error, become
    // genericException.
    default: return genericException;
    }
}

CString CFileException::Describe() const
{
    CString reason;
    switch (m_cause) {
    case none: reason = "No error occurred"; break;
    case fileNotFound: reason = "No such file or directory"; break;
    case badPath: reason = "All or part of the path is invalid"; break;
    case tooManyOpenFiles: reason = "Too many open files"; break;
    case accessDenied: reason = "Access is denied"; break;
    case invalidFile: reason = "The file handle is invalid"; break;
    case removeCurrentDir: reason = "The current directory cannot be removed"; break;
    case directoryFull: reason = "The directory is full"; break;
    case badSeek: reason = "An error occurred while setting the file position"; break;
    case hardIO: reason = "A hardware I/O error occurred"; break;
    case sharingViolation: reason = "The file is in use by another process"; break;
    case lockViolation: reason = "The region is locked"; break;
    case diskFull: reason = "The disk is full"; break;
    case endOfFile: reason = "The end of the file was reached"; break;
    default: reason = "An unexpected error occurred"; break;
    }
    CString text;
    const char* name = m_strFileName.IsEmpty() ? "an unnamed file" : static_cast<LPCTSTR>(m_strFileName);
    text.Format("Cannot access file '%s': %s.", name, static_cast<LPCTSTR>(reason));
    // Causes that arise while opening replace the wording. For example, fileNotFound on "a.txt"
    // yields "Cannot open file 'a.txt': No such file or directory."
    if (m_cause == fileNotFound || m_cause == badPath || m_cause == accessDenied ||
        m_cause == sharingViolation || m_cause == tooManyOpenFiles) {
        text.Format("Cannot open file '%s': %s.", name, static_cast<LPCTSTR>(reason));
    }
    return text;
}

void AfxThrowMemoryException()
{
    throw new CMemoryException;
}

void AfxThrowInvalidArgException()
{
    throw new CInvalidArgException;
}

void AfxThrowFileException(int cause, LONG osError, LPCTSTR fileName)
{
    throw new CFileException(cause, osError, fileName);
}
