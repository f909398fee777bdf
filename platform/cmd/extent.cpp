/*
 * Opens an extent's device read-only and non-blocking, closes it unless
 * kv::machine::proveDescribed returns zero for its medium (ENODEV reported as ENXIO), then returns
 * it blocking.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/cmd/listing.h"

namespace kv::cmd {

int OpenExtent(const Extent& extent)
{
    const int fd = open(extent.device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    if (const int unproven = kv::machine::proveDescribed(fd, extent.medium)) {
        close(fd);
        errno = unproven == ENODEV ? ENXIO : unproven;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace kv::cmd
