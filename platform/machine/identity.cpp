// Proving on an open descriptor that it is what the machine described: a
// device name may mean another device, or another medium, once a card was
// pulled, and an image's name may have been swapped for another file, a
// link or a pipe.
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/machine/machine.h"

namespace kv::machine {

uint64_t diskSequenceOf(int fd)
{
    uint64_t sequence = 0;
    return ::ioctl(fd, BLKGETDISKSEQ, &sequence) == 0 ? sequence : 0;
}

Medium mediumOf(const Disk& disk)
{
    return {disk.blockDevice, disk.diskSequence, disk.imageDevice, disk.imageInode};
}

Medium mediumOf(const Volume& volume)
{
    return {volume.blockDevice, volume.diskSequence, volume.imageDevice, volume.imageInode};
}

int proveDescribed(int fd, const Medium& medium, uint64_t* fileSize)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    if (medium.blockDevice == 0) {
        if (!S_ISREG(st.st_mode))
            return EACCES;  // an image must be a plain file
        const bool sameFile = uint64_t(st.st_dev) == medium.imageDevice && uint64_t(st.st_ino) == medium.imageInode;
        if (medium.imageInode && !sameFile)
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
