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
    if (counted)
        uncountSharing(*this);
    fault::record(fault::Kind::Close, path, 0, true);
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
