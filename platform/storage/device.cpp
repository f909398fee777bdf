#include "platform/storage/device.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/storage/fault_hooks.h"

namespace kv::storage {

Device::~Device()
{
    if (fd >= 0)
        ::close(fd);  // also drops the sharing locks of this open
    if (claimedDisk >= 0)
        releaseClaim(claimedDisk);
    fault::record(fault::Kind::Close, path, 0, true);
}

namespace {

// Four lock bytes per object, far beyond any device's end: the object's
// read access, write access, and its refusal to share reading / writing.
constexpr off_t kLockBase = off_t(1) << 62;
enum Slot { kHasRead, kHasWrite, kDeniesRead, kDeniesWrite };

off_t slotOffset(unsigned key, Slot slot) { return kLockBase + off_t(key) * 4 + slot; }

// True when another open holds the slot.
bool held(int fd, unsigned key, Slot slot)
{
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = slotOffset(key, slot);
    probe.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &probe) != 0)
        return false;  // a file system without locks: no sharing checks
    return probe.l_type != F_UNLCK;
}

void hold(int fd, unsigned key, Slot slot)
{
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = slotOffset(key, slot);
    lock.l_len = 1;
    ::fcntl(fd, F_OFD_SETLK, &lock);
}

}  // namespace

bool claimSharing(int fd, unsigned key, bool read, bool write, DWORD share, DWORD* error)
{
    const bool sharesRead = share & 1;
    const bool sharesWrite = share & 2;
    const bool conflict = (read && held(fd, key, kDeniesRead)) ||
                          (write && held(fd, key, kDeniesWrite)) ||
                          (!sharesRead && held(fd, key, kHasRead)) ||
                          (!sharesWrite && held(fd, key, kHasWrite));
    if (conflict) {
        *error = ERROR_SHARING_VIOLATION;
        return false;
    }
    if (read)
        hold(fd, key, kHasRead);
    if (write)
        hold(fd, key, kHasWrite);
    if (!sharesRead)
        hold(fd, key, kDeniesRead);
    if (!sharesWrite)
        hold(fd, key, kDeniesWrite);
    return true;
}

uint64_t writeThrough(int fd, const void* data, uint64_t count, uint64_t offset, DWORD* error)
{
    // Large writes go in pieces, each handed to the device at once, so the
    // device works while the next piece is copied and the final flush only
    // waits for the tail.
    const uint64_t piece = 16ull << 20;
    const char* bytes = static_cast<const char*>(data);
    uint64_t done = 0;
    uint64_t started = 0;
    while (done < count) {
        const uint64_t want = std::min(count - done, piece - (done % piece));
        const ssize_t n = ::pwrite(fd, bytes + done, want, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = n < 0 ? ErrorFromErrno(errno) : ERROR_WRITE_FAULT;
            return done;
        }
        done += uint64_t(n);
        if (done - started >= piece) {
            ::sync_file_range(fd, off_t(offset + started), off_t(done - started), SYNC_FILE_RANGE_WRITE);
            started = done;
        }
    }
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR) {
            *error = errno == EIO ? ERROR_WRITE_FAULT : ErrorFromErrno(errno);
            return 0;  // nothing is known to have reached the device
        }
    }
    return done;
}

uint64_t readFully(int fd, void* data, uint64_t count, uint64_t offset, DWORD* error)
{
    char* bytes = static_cast<char*>(data);
    uint64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, bytes + done, count - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = errno == EIO ? ERROR_READ_FAULT : ErrorFromErrno(errno);
            return done;
        }
        if (n == 0)
            break;
        done += uint64_t(n);
    }
    return done;
}

}  // namespace kv::storage
