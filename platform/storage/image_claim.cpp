#include "platform/storage/image_claim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/storage/device.h"

namespace kv::storage {
namespace {

// One description of each claimed image, opened for the claim alone: a
// handle's own description carries its sharing locks, which must go with
// the handle, while the claim lasts as long as any handle of this process
// still writes.
struct Held {
    int fd = -1;
    int count = 0;
};
std::mutex heldLock;
std::map<std::pair<uint64_t, uint64_t>, Held> held;

}  // namespace

bool ImageClaim::take(int fd, DWORD* error)
{
    release();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *error = ErrorFromErrno(errno);
        return false;
    }
    const std::pair<uint64_t, uint64_t> key{uint64_t(st.st_dev), uint64_t(st.st_ino)};
    std::lock_guard guard(heldLock);
    auto it = held.find(key);
    if (it == held.end()) {
        const std::string own = "/proc/self/fd/" + std::to_string(fd);
        const int claim = ::open(own.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (claim < 0) {
            *error = ErrorFromErrno(errno);
            return false;
        }
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = kWriterLockByte;
        lock.l_len = 1;
        // A file system without locks cannot tell: the image is written unclaimed,
        // as it is shared without sharing checks.
        if (::fcntl(claim, F_OFD_SETLK, &lock) != 0 && (errno == EAGAIN || errno == EACCES)) {
            ::close(claim);
            *error = ERROR_SHARING_VIOLATION;
            return false;
        }
        it = held.emplace(key, Held{claim, 0}).first;
    }
    ++it->second.count;
    held_ = true;
    fileSystem_ = key.first;
    inode_ = key.second;
    return true;
}

bool ImageClaim::take(const std::string& path, const kv::machine::Medium& medium, DWORD* error)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = ErrorFromErrno(errno);
        return false;
    }
    const int unproven = kv::machine::proveDescribed(fd, medium);
    const bool taken = unproven == 0 && take(fd, error);
    if (unproven)
        *error = ErrorFromErrno(unproven);
    ::close(fd);
    return taken;
}

void ImageClaim::release()
{
    if (!held_)
        return;
    held_ = false;
    std::lock_guard guard(heldLock);
    auto it = held.find({fileSystem_, inode_});
    if (it != held.end() && --it->second.count == 0) {
        ::close(it->second.fd);
        held.erase(it);
    }
}

}  // namespace kv::storage
