/*
 * Provides a binary file over a POSIX descriptor for paths in the program's own form. Open
 * converts the path to a host path, opens it as a regular file and may take an advisory flock,
 * depending on the share flags. Read, Write, Seek and GetLength check the descriptor and throw
 * CFileException* on failure. Open instead fills the caller's record and sets the last-error code.
 * Close and Abort both leave m_fd at -1, so the destructor's Abort never closes a descriptor
 * twice.
 */
#include "platform/ui/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths/paths.h"
#include "platform/paths/regular_file.h"

IMPLEMENT_DYNAMIC(CFile, CObject)

namespace {

// Maps errno values onto CFileException causes. Any value not listed becomes genericException.
int CauseFromErrno(int err)
{
    switch (err) {
    case ENOENT: return CFileException::fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return CFileException::badPath;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return CFileException::accessDenied;
    case EMFILE:
    case ENFILE: return CFileException::tooManyOpenFiles;
    case EWOULDBLOCK: return CFileException::sharingViolation;
    case ENOSPC:
    case EDQUOT: return CFileException::diskFull;
    case EIO: return CFileException::hardIO;
    case EBADF: return CFileException::invalidFile;
    default: return CFileException::genericException;
    }
}

void Fill(CFileException* error, int err, LPCTSTR fileName)
{
    if (error == nullptr) return;
    error->m_cause = CauseFromErrno(err);
    // A failed non-blocking lock is recorded with the sharing-violation platform code. Every other
    // errno goes through ErrorFromErrno.
    error->m_lOsError = err == EWOULDBLOCK ? static_cast<LONG>(ERROR_SHARING_VIOLATION)
                                           : static_cast<LONG>(ErrorFromErrno(err));
    error->m_strFileName = fileName;
}

int AccessFlags(UINT openFlags)
{
    // The low two bits select the access mode. Any value other than modeWrite or modeReadWrite,
    // including the unused value 3, opens read-only.
    switch (openFlags & 3) {
    case CFile::modeWrite: return O_WRONLY;
    case CFile::modeReadWrite: return O_RDWR;
    default: return O_RDONLY;
    }
}

// Writers that grant no sharing hold the file alone; readers that grant none
// still keep exclusive holders out.
int LockFor(UINT openFlags)
{
    UINT share = openFlags & 0x70;
    if (share != CFile::shareCompat && share != CFile::shareExclusive) return 0;
    // Examples: modeWrite with shareCompat gives LOCK_EX, modeRead with shareExclusive gives
    // LOCK_SH, and shareDenyWrite or shareDenyNone gives no lock at all.
    return (openFlags & 3) == CFile::modeRead ? LOCK_SH : LOCK_EX;
}

}  // namespace

CFile::CFile(LPCTSTR fileName, UINT openFlags)
{
    // Open fills a local record, and its fields are rethrown as a new heap exception so the
    // catcher owns it.
    CFileException error;
    if (!Open(fileName, openFlags, &error)) {
        AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
    }
}

CFile::~CFile()
{
    Abort();
}

BOOL CFile::Open(LPCTSTR fileName, UINT openFlags, CFileException* error)
{
    // Reopening silently drops any descriptor still held, without reporting close errors.
    if (m_fd >= 0) Abort();
    if (fileName == nullptr || *fileName == '\0') {
        Fill(error, ENOENT, fileName ? fileName : "");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int flags = AccessFlags(openFlags);
    // With modeCreate, an existing file is truncated unless modeNoTruncate is also set.
    if (openFlags & modeCreate) flags |= O_CREAT | ((openFlags & modeNoTruncate) ? 0 : O_TRUNC);
    // A file opened for writing is never reached through a symbolic link
    // planted at its name.
    if ((openFlags & 3) != modeRead) flags |= O_NOFOLLOW;
    std::string host = kv::paths::ToHostPath(fileName);
    int fd = kv::paths::OpenRegular(host, flags);
    if (fd < 0) {
        int err = errno;
        Fill(error, err, fileName);
        SetLastError(ErrorFromErrno(err));
        return FALSE;
    }
    int lock = LockFor(openFlags);
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting. The descriptor
    // is closed before returning, so nothing leaks.
    if (lock != 0 && ::flock(fd, lock | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        Fill(error, err == EWOULDBLOCK ? EWOULDBLOCK : err, fileName);
        SetLastError(err == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : ErrorFromErrno(err));
        return FALSE;
    }
    m_fd = fd;
    m_strFileName = fileName;
    return TRUE;
}

BOOL CFile::GetStatus(LPCTSTR fileName, CFileStatus& status)
{
    struct stat st {};
    // The record is left untouched on failure. Only the size is filled in.
    if (fileName == nullptr || *fileName == '\0' || ::stat(kv::paths::ToHostPath(fileName).c_str(), &st) != 0)
        return FALSE;
    status.m_size = static_cast<ULONGLONG>(st.st_size);
    return TRUE;
}

void CFile::ThrowErrno(int err) const
{
    AfxThrowFileException(CauseFromErrno(err), static_cast<LONG>(ErrorFromErrno(err)), m_strFileName);
}

ULONGLONG CFile::GetLength() const
{
    struct stat st {};
    // Any call on a closed file reports invalidFile, via EBADF.
    if (m_fd < 0) ThrowErrno(EBADF);
    if (::fstat(m_fd, &st) != 0) ThrowErrno(errno);
    return static_cast<ULONGLONG>(st.st_size);
}

namespace {

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

const uintptr_t kPage = 4096;
const uintptr_t kHugePage = 2u << 20;
// Below this a buffer is taken as it comes: it is mostly memory in use already.
const UINT kFreshBufferBytes = 1u << 20;

uintptr_t AlignUp(uintptr_t at, uintptr_t unit) { return (at + unit - 1) & ~(unit - 1); }
uintptr_t AlignDown(uintptr_t at, uintptr_t unit) { return at & ~(unit - 1); }

// A whole file read into fresh memory would pay one page fault per 4 KiB
// page, the dearest part of the read. The buffer's interior asks for huge
// pages (one fault per 2 MiB) where the system allows them, and is then
// populated in one call; a kernel without that call (EINVAL) or a refusal
// leaves the faults to the read, as before.
void PrepareBuffer(void* buffer, UINT count)
{
    // Below 1 MiB nothing is advised. Example: a 5 MiB buffer at 0x1001000 ends at 0x1501000, so
    // only 0x1200000 to 0x1400000, one 2 MiB span, gets the huge-page advice.
    if (count < kFreshBufferBytes) return;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(buffer);
    const uintptr_t end = begin + count;
    const uintptr_t hugeBegin = AlignUp(begin, kHugePage);
    const uintptr_t hugeEnd = AlignDown(end, kHugePage);
    if (hugeEnd > hugeBegin)
        madvise(reinterpret_cast<void*>(hugeBegin), hugeEnd - hugeBegin, MADV_HUGEPAGE);
    // The populate request covers only whole 4 KiB pages inside the buffer. Any madvise failure is
    // ignored, so the read proceeds either way.
    const uintptr_t pageBegin = AlignUp(begin, kPage);
    const uintptr_t pageEnd = AlignDown(end, kPage);
    if (pageEnd > pageBegin)
        madvise(reinterpret_cast<void*>(pageBegin), pageEnd - pageBegin, MADV_POPULATE_WRITE);
}

}  // namespace

UINT CFile::Read(void* buffer, UINT count)
{
    if (m_fd < 0) ThrowErrno(EBADF);
    // A zero count returns before the null-buffer check, so (nullptr, 0) is allowed.
    if (count == 0) return 0;
    if (buffer == nullptr) AfxThrowInvalidArgException();
    PrepareBuffer(buffer, count);
    auto* out = static_cast<char*>(buffer);
    UINT done = 0;
    // Short reads are repeated until count bytes arrive. End of file (n == 0) stops early, so the
    // result may be smaller than count.
    while (done < count) {
        ssize_t n = ::read(m_fd, out + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ThrowErrno(errno);
        if (n == 0) break;
        done += static_cast<UINT>(n);
    }
    return done;
}

void CFile::Write(const void* buffer, UINT count)
{
    if (m_fd < 0) ThrowErrno(EBADF);
    if (count == 0) return;
    if (buffer == nullptr) AfxThrowInvalidArgException();
    const auto* in = static_cast<const char*>(buffer);
    UINT done = 0;
    while (done < count) {
        ssize_t n = ::write(m_fd, in + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ThrowErrno(errno);
        // A write that makes no progress would otherwise loop forever, so it is reported as a full
        // disk.
        if (n == 0) ThrowErrno(ENOSPC);
        done += static_cast<UINT>(n);
    }
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from)
{
    if (m_fd < 0) ThrowErrno(EBADF);
    int whence = from == current ? SEEK_CUR : from == end ? SEEK_END : SEEK_SET;
    off_t at = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    // Every lseek failure, whatever its errno, is reported as badSeek.
    if (at < 0) AfxThrowFileException(CFileException::badSeek, static_cast<LONG>(ERROR_NEGATIVE_SEEK), m_strFileName);
    return static_cast<ULONGLONG>(at);
}

void CFile::Close()
{
    if (m_fd < 0) return;
    int fd = m_fd;
    // The descriptor is cleared before close. Even if close throws, a later Abort or the
    // destructor will not close the same number again, which may by then belong to another file.
    m_fd = -1;
    if (::close(fd) != 0) ThrowErrno(errno);
}

void CFile::Abort()
{
    // Close errors are deliberately ignored here, so this is usable from the destructor.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}
