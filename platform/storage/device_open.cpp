// Opening what the machine named, once, when a handle first needs its
// bytes, and proving on the open descriptor that it is what the machine
// described; write opens of block devices are exclusive, so the kernel
// refuses a device that a mount, swap or stack holds, and write opens of
// images are claimed against other processes of the program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/machine/machine.h"
#include "platform/storage/device.h"
#include "platform/storage/fault_hooks.h"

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

DWORD openError(int err)
{
    return err == ENOMEDIUM ? ERROR_NOT_READY
           : err == EBUSY   ? ERROR_SHARING_VIOLATION
           : err == EISDIR  ? ERROR_ACCESS_DENIED
                            : ErrorFromErrno(err);
}

int openBlock(const OpenTarget& target, bool* exclusive)
{
    // Write handles are opened read-write as well: the sharing locks need it.
    const int flags = (target.write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
    *exclusive = false;
    if (target.write) {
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

// Opens `target` and proves the descriptor; -1 with *error set.
int openTarget(const OpenTarget& target, bool* exclusive, uint64_t* fileSize, DWORD* error)
{
    *exclusive = false;
    const int fd = target.medium.blockDevice
        ? openBlock(target, exclusive)
        : ::open(target.path.c_str(), (target.write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = openError(errno);
        return -1;
    }
    if (const int unproven = kv::machine::proveDescribed(fd, target.medium, fileSize)) {
        // Another device or medium than the handle was given for: the disk
        // it named is not there to be read or written.
        *error = unproven == ENODEV ? ERROR_NOT_READY : ErrorFromErrno(unproven);
        ::close(fd);  // also ends an exclusive hold
        *exclusive = false;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

bool admitHandle(Device& device, DWORD* error)
{
    if (device.target.path.empty())
        return true;
    // What the open would refuse for want of rights is refused now, as it
    // always was, without opening anything: the machine's reading says.
    if (device.target.refusal) {
        *error = openError(device.target.refusal);
        return false;
    }
    return countSharing(device, error);
}

DWORD openDevice(Device& device)
{
    if (device.fd >= 0)
        return ERROR_SUCCESS;
    if (device.target.path.empty())
        return ERROR_INVALID_FUNCTION;
    fault::beforeDeviceOpen();
    bool exclusive = false;
    uint64_t fileSize = 0;
    DWORD error = ERROR_SUCCESS;
    const int fd = openTarget(device.target, &exclusive, &fileSize, &error);
    if (fd < 0)
        return error;
    const bool image = device.target.medium.blockDevice == 0;
    if (!claimSharing(fd, device.shareKey, device.mayRead, device.mayWrite, device.share, &error) ||
        (image && device.target.write && !device.imageClaim.take(fd, &error))) {
        ::close(fd);  // drops the locks and an exclusive hold
        return error;
    }
    device.fd = fd;
    if (exclusive) {
        claim(device.target.disk);
        device.claimedDisk = device.target.disk;
    }
    if (image && device.isDisk)
        device.size = fileSize;  // an image disk is as long as the file opened
    return ERROR_SUCCESS;
}

void releaseClaim(int disk)
{
    std::lock_guard guard(claimLock);
    if (auto it = claims.find(disk); it != claims.end() && --it->second == 0)
        claims.erase(it);
}

bool sameMedium(const Device& device)
{
    const uint64_t bound = device.target.medium.diskSequence;
    if (!bound || device.fd < 0)
        return true;
    const uint64_t sequence = kv::machine::diskSequenceOf(device.fd);
    return !sequence || sequence == bound;
}

DWORD stillTheDisk(const Device& device)
{
    if (device.target.medium.blockDevice)
        return sameMedium(device) ? ERROR_SUCCESS : ERROR_NOT_READY;
    // An image: the file written must not have been removed, and the disk's
    // path, as the machine now reads it, must still name it.
    struct stat written {};
    kv::machine::ImageFile file;
    kv::machine::ImageFile named;
    kv::machine::Disk disk;
    if (::fstat(device.fd, &written) != 0 || written.st_nlink == 0 || !kv::machine::imageFileOf(device.fd, &file) ||
        !kv::machine::findDisk(device.target.disk, &disk) || !kv::machine::imageFileOf(disk.device, &named) ||
        named != file)
        return ERROR_NOT_READY;
    return ERROR_SUCCESS;
}

}  // namespace kv::storage
