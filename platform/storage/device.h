// The kernel object behind a disk or volume handle, shared by the storage
// calls. Private to platform/storage.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine/machine.h"
#include "platform/storage/image_claim.h"
#include "platform/win/handles.h"

namespace kv::storage {

// What a disk or volume handle opens: a host path that must prove to be
// the medium the machine described.
struct OpenTarget {
    std::string path;  // empty: nothing to open (a folder drive)
    kv::machine::Medium medium;
    int disk = -1;       // the machine's number of the disk it lies on
    bool write = false;  // opened for writing
    int refusal = 0;     // what the open would be refused with for want of rights (errno)
};

// A handle opens its device only when it first moves bytes or changes the
// disk: one that is only asked questions is answered from the machine's
// reading and opens nothing.
class Device : public kv::win::KernelObject {
public:
    ~Device() override;

    bool isDisk = true;
    int disk = -1;            // disk number, or the disk a volume lies on (-1: none)
    char letter = 0;          // volumes only
    std::string path;         // as the caller named it
    OpenTarget target;
    DWORD share = 0;          // the sharing mode asked for
    unsigned shareKey = 0;    // tells apart objects that share a backing file
    int fd = -1;              // open from the first transfer or change on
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
    int claimedDisk = -1;     // the disk this open holds exclusively, or -1
    ImageClaim imageClaim;    // an image open for writing
    bool counted = false;     // weighed in this process's sharing table
};

// Before a handle is given out: false with *error set when its device could
// not be opened as asked (permissions, a read-only file system) or a handle
// of this process does not share it so.
bool admitHandle(Device& device, DWORD* error);

// Opens the handle's device if it is not open yet, proving that it is the
// medium described and taking the claims an open holds: a block device
// opened for writing is held exclusively unless the disk is in use (its
// writes are then checked range by range) or this process holds it
// already; an image opened for writing is claimed against other processes;
// sharing modes are weighed against every other open. Returns 0 or the
// error (a refusal reads as ERROR_SHARING_VIOLATION).
DWORD openDevice(Device& device);

// False when the reader behind a block device handle holds another medium now.
bool sameMedium(const Device& device);

// After a write: 0 when what the handle wrote is still the disk's medium
// (the same medium in the reader; an image file that the disk's path still
// names and that was not removed), else ERROR_NOT_READY.
DWORD stillTheDisk(const Device& device);

// Open-file lock bytes, far beyond any device's end: an image's writer
// claim, then four bytes per sharing key.
constexpr int64_t kWriterLockByte = (int64_t(1) << 62) - 1;
constexpr int64_t kSharingLockBase = int64_t(1) << 62;

// Sharing between handles of this and other processes, kept as open-file
// locks on the device so that both see the same modes.
bool claimSharing(int fd, unsigned key, bool read, bool write, DWORD share, DWORD* error);
// The same modes among this process's handles from their creation on,
// before any of them has opened its device.
bool countSharing(Device& device, DWORD* error);
void uncountSharing(const Device& device);

// Drops the exclusive hold on `disk` that an open took.
void releaseClaim(int disk);

// Writes all of `count` bytes at `offset` (looping over partial writes) and
// returns once they are on the device. Returns the bytes written; on failure
// *error is set and the result may be short.
uint64_t writeThrough(int fd, const void* data, uint64_t count, uint64_t offset, DWORD* error);

// Reads up to `count` bytes at `offset`; short only at the end of the file.
uint64_t readFully(int fd, void* data, uint64_t count, uint64_t offset, DWORD* error);

}  // namespace kv::storage
