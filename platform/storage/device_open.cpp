// Opening what the machine named, once, and proving on the open descriptor
// that it is what the machine described; write opens of block devices are
// exclusive, so the kernel refuses a device that a mount, swap or stack
// holds.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/machine/machine.h"
#include "platform/storage/device.h"

namespace kv::storage {
namespace {

// Exclusive opens this process holds, by disk number: its own further
// handles on the disk share it as the platform's sharing modes allow.
std::mutex claimLock;
std::map<int, int> claims;

bool claimedHere(int disk)
{
    std::lock_guard guard(claimLock);
    return claims.count(disk) > 0;
}

void claim(int disk)
{
    std::lock_guard guard(claimLock);
    ++claims[disk];
}

// True when the machine knows some of the disk to be in use (mounted,
// swapped on, stacked under): its writes are then checked range by range.
bool inUse(int disk)
{
    unsigned error = 0;
    return !kv::machine::current().mayWriteRaw(disk, 0, UINT64_MAX / 2, &error) && error == ERROR_ACCESS_DENIED;
}

int openBlock(const OpenTarget& target, bool write, bool* exclusive)
{
    // Write handles are opened read-write as well: the sharing locks need it.
    const int flags = (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
    *exclusive = false;
    if (write) {
        const int fd = ::open(target.path.c_str(), flags | O_EXCL);
        if (fd >= 0 || errno != EBUSY) {
            *exclusive = fd >= 0;
            return fd;
        }
        if (!claimedHere(target.disk) && !inUse(target.disk)) {
            errno = EBUSY;
            return -1;  // held by something that the machine's checks do not see
        }
    }
    return ::open(target.path.c_str(), flags);
}

}  // namespace

int openTarget(const OpenTarget& target, bool write, Device* device, uint64_t* fileSize, DWORD* error)
{
    bool exclusive = false;
    const int fd = target.blockDevice
        ? openBlock(target, write, &exclusive)
        : ::open(target.path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = errno == ENOMEDIUM ? ERROR_NOT_READY
                 : errno == EBUSY   ? ERROR_SHARING_VIOLATION
                 : errno == EISDIR  ? ERROR_ACCESS_DENIED
                                    : ErrorFromErrno(errno);
        return -1;
    }
    if (const int unproven = kv::machine::proveDescribed(fd, target.blockDevice, target.diskSequence, fileSize)) {
        *error = ErrorFromErrno(unproven);
        ::close(fd);
        return -1;
    }
    *error = ERROR_SUCCESS;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    device->diskSequence = target.blockDevice ? target.diskSequence : 0;
    if (exclusive) {
        claim(target.disk);
        device->claimedDisk = target.disk;
    }
    return fd;
}

void releaseClaim(int disk)
{
    std::lock_guard guard(claimLock);
    if (auto it = claims.find(disk); it != claims.end() && --it->second == 0)
        claims.erase(it);
}

bool sameMedium(const Device& device)
{
    if (!device.diskSequence)
        return true;
    const uint64_t sequence = kv::machine::diskSequenceOf(device.fd);
    return !sequence || sequence == device.diskSequence;
}

}  // namespace kv::storage
