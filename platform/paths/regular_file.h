// Opening a host path that must name a regular file, as every file path of
// the platform does: a pipe, a device or a folder at that name is refused
// at once instead of holding the caller in open() or read().
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace kv::paths {

// Opens `path` with `flags` (O_CLOEXEC and O_NOCTTY added; O_NONBLOCK while
// it is looked at) and keeps it only as a regular file, made blocking again;
// its status goes to `st` when given. Returns the descriptor, or -1 with
// errno EISDIR for a folder, EACCES for anything else that is no regular
// file (ELOOP, a link refused by O_NOFOLLOW, included), or open's own error.
int OpenRegular(const std::string& path, int flags, mode_t mode = 0666, struct stat* st = nullptr);
// The same, with a relative `path` taken from the folder open as `dir`.
int OpenRegularAt(int dir, const std::string& path, int flags, mode_t mode = 0666, struct stat* st = nullptr);

}  // namespace kv::paths
