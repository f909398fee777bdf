// The kernel object behind a disk or volume handle, shared by the storage
// calls. Private to platform/storage.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/handles.h"

namespace kv::storage {

class Device : public kv::win::KernelObject {
public:
    ~Device() override;

    bool isDisk = true;
    int disk = -1;            // disk number, or the disk a volume lies on (-1: none)
    char letter = 0;          // volumes only
    std::string path;         // as the caller named it
    int fd = -1;              // -1: a volume whose bytes are not reachable (a folder drive)
    bool noMedium = false;    // a slot without a medium: transfers are not ready
    bool mayRead = false;
    bool mayWrite = false;
    uint64_t base = 0;        // where byte 0 of the handle lies in fd
    uint64_t size = 0;        // bytes reachable through the handle
    uint64_t diskOffset = 0;  // where byte 0 of the handle lies on its disk
    uint32_t sectorSize = 512;
    bool removable = false;
    int deviceNumber = -1;    // what the device-number query answers; -1: it fails
    int partitionNumber = 0;
    uint64_t position = 0;
};

// Sharing between handles of this and other processes, kept as open-file
// locks on the device so that both see the same modes. `key` tells apart
// objects that share a backing file (a disk and the volumes on its image).
bool claimSharing(int fd, unsigned key, bool read, bool write, DWORD share, DWORD* error);

// Writes all of `count` bytes at `offset` (looping over partial writes) and
// returns once they are on the device. Returns the bytes written; on failure
// *error is set and the result may be short.
uint64_t writeThrough(int fd, const void* data, uint64_t count, uint64_t offset, DWORD* error);

// Reads up to `count` bytes at `offset`; short only at the end of the file.
uint64_t readFully(int fd, void* data, uint64_t count, uint64_t offset, DWORD* error);

}  // namespace kv::storage
