// Proving on an open descriptor that it is what the machine described: a
// device name may mean another device, or another medium, once a card was
// pulled, and an image's name may have been swapped for another file, a
// link or a pipe.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include "platform/machine/machine.h"

namespace kv::machine {

uint64_t diskSequenceOf(int fd)
{
    uint64_t sequence = 0;
    return ::ioctl(fd, BLKGETDISKSEQ, &sequence) == 0 ? sequence : 0;
}

namespace {

bool identityOf(int dirfd, const char* path, int flags, ImageFile* out)
{
    struct statx st {};
    if (::statx(dirfd, path, flags, STATX_INO | STATX_BTIME, &st) != 0)
        return false;
    out->device = ::makedev(st.stx_dev_major, st.stx_dev_minor);
    out->inode = st.stx_ino;
    out->birth = (st.stx_mask & STATX_BTIME) ? uint64_t(st.stx_btime.tv_sec) * 1'000'000'000 + st.stx_btime.tv_nsec
                                             : 0;
    return true;
}

}  // namespace

bool imageFileOf(const std::string& path, ImageFile* out)
{
    return identityOf(AT_FDCWD, path.c_str(), 0, out);
}

bool imageFileOf(int fd, ImageFile* out)
{
    return identityOf(fd, "", AT_EMPTY_PATH, out);
}

Medium mediumOf(const Disk& disk)
{
    return {disk.blockDevice, disk.diskSequence, disk.image};
}

Medium mediumOf(const Volume& volume)
{
    return {volume.blockDevice, volume.diskSequence, volume.image};
}

int proveDescribed(int fd, const Medium& medium, uint64_t* fileSize)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    if (medium.blockDevice == 0) {
        if (!S_ISREG(st.st_mode))
            return EACCES;  // an image must be a plain file
        ImageFile file;
        if (medium.image.inode && !(imageFileOf(fd, &file) && file == medium.image))
            return ENODEV;  // another file was put in the image's place
        if (fileSize)
            *fileSize = uint64_t(st.st_size);
        return 0;
    }
    if (!S_ISBLK(st.st_mode) || st.st_rdev != dev_t(medium.blockDevice))
        return ENODEV;  // the disk went away and the name now means another
    const uint64_t sequence = diskSequenceOf(fd);
    if (medium.diskSequence && sequence && sequence != medium.diskSequence)
        return ENODEV;  // another medium in the same reader
    return 0;
}

}  // namespace kv::machine
