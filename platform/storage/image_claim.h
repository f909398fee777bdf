// Holding a sandbox disk's image file for writing. The host's kernel lets
// one program at a time open a block device exclusively, so a second
// program cannot write a card that another is writing; an image file has no
// such rule, so a write open of an image claims it with an open-file lock
// that every other process of the program respects. Within one process the
// claim is shared by every handle and by the format job, as the host's
// exclusive open is.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine/machine.h"
#include "platform/win/types.h"

namespace kv::storage {

class ImageClaim {
public:
    ImageClaim() = default;
    ~ImageClaim() { release(); }
    ImageClaim(const ImageClaim&) = delete;
    ImageClaim& operator=(const ImageClaim&) = delete;

    // Claims the image open as `fd` (a regular file). False with *error set
    // (ERROR_SHARING_VIOLATION while another process holds it).
    bool take(int fd, DWORD* error);
    // Claims the image at `path`, which must prove to be `medium`.
    bool take(const std::string& path, const kv::machine::Medium& medium, DWORD* error);
    void release();

private:
    bool held_ = false;
    uint64_t fileSystem_ = 0;
    uint64_t inode_ = 0;
};

}  // namespace kv::storage
