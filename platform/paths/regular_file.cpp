/*
 * Both entry points end in one openat call; the open descriptor's own status then decides, so the
 * file checked is the file kept, and only a regular file is returned.
 */
#include "platform/paths/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kv::paths {

int OpenRegular(const std::string& path, int flags, mode_t mode, struct stat* st)
{
    return OpenRegularAt(AT_FDCWD, path, flags, mode, st);
}

int OpenRegularAt(int dir, const std::string& path, int flags, mode_t mode, struct stat* st)
{
    int fd = ::openat(dir, path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
    if (fd < 0) {
        // A link refused by O_NOFOLLOW fails with ELOOP, so it is reported as EACCES like any
        // other file that is not regular.
        if (errno == ELOOP)
            errno = EACCES;
        return -1;
    }
    struct stat own {};
    struct stat* status = st ? st : &own;
    int err = 0;
    if (::fstat(fd, status) != 0)
        err = errno;
    else if (!S_ISREG(status->st_mode))
        err = S_ISDIR(status->st_mode) ? EISDIR : EACCES;
    else if (int kept = ::fcntl(fd, F_GETFL); kept < 0 || ::fcntl(fd, F_SETFL, kept & ~O_NONBLOCK) != 0)
        err = errno;
    if (err != 0) {
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

}  // namespace kv::paths
