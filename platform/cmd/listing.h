// A volume's root directory as "dir" shows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine/machine.h"

namespace kv::cmd {

struct Entry {
    std::string name;
    bool directory = false;
    uint64_t size = 0;
    int year = 1980, month = 1, day = 1, hour = 0, minute = 0;
};

struct Listing {
    std::string label;  // empty: no label
    bool hasSerial = false;
    uint32_t serial = 0;
    std::vector<Entry> entries;  // hidden and system entries already left out
    uint64_t freeBytes = 0;
};

enum class ListResult { kOk, kNotReady, kUnrecognized, kCannotList };

// A volume's bytes: `length` bytes (0: up to the end) from `offset` on in
// the file or device `device`, which must prove to be `medium` (by default
// a regular file).
struct Extent {
    std::string device;
    uint64_t offset = 0;
    uint64_t length = 0;
    kv::machine::Medium medium;
};

// Opens the extent's file or device for reading, without waiting on what is
// no image or device (a FIFO put in an image's place), and proves it is the
// medium described. -1 with errno set; ENXIO when it is another medium now.
int OpenExtent(const Extent& extent);

// The file systems that "dir" recognises.
enum class FsKind { kNone, kFat, kExfat, kNtfs };

struct FsInfo {
    FsKind kind = FsKind::kNone;
    std::string label;
    bool hasSerial = false;
    uint32_t serial = 0;
};

// What file system, if any, the extent holds.
ListResult Identify(const Extent& extent, FsInfo* out);

// The root of an unmounted volume: through a read-only mount in a private
// mount namespace where the kernel can mount it, else through our own
// reader for FAT, else the volume's header alone (no entries).
ListResult ListUnmounted(const Extent& extent, Listing* out);

// The root of `kind` on the extent through a read-only mount that no other
// process sees; kCannotList when the kernel or this process cannot mount it.
ListResult ListThroughMount(const Extent& extent, FsKind kind, Listing* out);

// kUnrecognized unless the extent begins with a FAT boot sector whose volume
// fits inside the extent.
ListResult CheckFatBootSector(const Extent& extent);

// The root of the FAT12/16/32 file system that fills the extent.
ListResult ListFatRoot(const Extent& extent, Listing* out);

// A host folder standing for a drive's root.
ListResult ListFolder(const std::string& folder, Listing* out);

// The listing in the usual form, for drive `letter`; names and the label as
// Showable() makes them.
std::string FormatListing(char letter, const Listing& listing);

}  // namespace kv::cmd
