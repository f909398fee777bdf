/*
 * Keeps a per-thread last-error code, sleeps, and translates errno values into the error codes
 * that GetLastError reports.
 */
#include "platform/win/types.h"

#include <cerrno>
#include <thread>

namespace {
// thread_local, so each thread sees only what its own calls set, starting at ERROR_SUCCESS.
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD code) { lastError = code; }

void Sleep(DWORD milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD ErrorFromErrno(int err)
{
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: case ENXIO: case ENODEV: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES: case EPERM: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY: return ERROR_BUSY;
    case ENOMEDIUM: return ERROR_NO_MEDIA_IN_DRIVE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOTTY: case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case ENOSPC: case EIO: return ERROR_GEN_FAILURE;
    case EEXIST: return ERROR_FILE_EXISTS;
    // Unlisted errno values get the same generic failure as ENOSPC and EIO.
    default: return ERROR_GEN_FAILURE;
    }
}
