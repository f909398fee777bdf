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
    uint64_t diskSequence = 0;  // block devices: the medium opened; 0: not told
    int claimedDisk = -1;       // the disk this open holds exclusively, or -1
};

// What a disk or volume handle opens: a host path that must prove to be a
// regular file (blockDevice 0) or that block device and medium.
struct OpenTarget {
    std::string path;
    uint64_t blockDevice = 0;
    uint64_t diskSequence = 0;
    int disk = -1;  // the machine's number of the disk it lies on
};

// Opens `target` once and checks the open descriptor; a block device opened
// for writing is held exclusively unless the disk is in use (its writes are
// then checked range by range) or this process holds it already. Returns
// the descriptor, or -1 with *error set (a refusal by the kernel reads as
// ERROR_SHARING_VIOLATION). `*fileSize`: a regular file's length.
int openTarget(const OpenTarget& target, bool write, Device* device, uint64_t* fileSize, DWORD* error);
void releaseClaim(int disk);

// False when the reader behind a block device handle holds another medium now.
bool sameMedium(const Device& device);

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
