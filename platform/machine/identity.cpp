// Proving on an open descriptor that it is what the machine described: a
// device name may mean another device, or another medium, once a card was
// pulled, and an image's name may have been swapped for a link or a pipe.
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

int proveDescribed(int fd, uint64_t blockDevice, uint64_t diskSequence, uint64_t* fileSize)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    if (blockDevice == 0) {
        if (!S_ISREG(st.st_mode))
            return EACCES;  // an image must be a plain file
        if (fileSize)
            *fileSize = uint64_t(st.st_size);
        return 0;
    }
    if (!S_ISBLK(st.st_mode) || st.st_rdev != dev_t(blockDevice))
        return ENODEV;  // the disk went away and the name now means another
    const uint64_t sequence = diskSequenceOf(fd);
    if (diskSequence && sequence && sequence != diskSequence)
        return ENODEV;  // another medium in the same reader
    return 0;
}

}  // namespace kv::machine
