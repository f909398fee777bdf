// A volume's root directory as "dir" shows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// The root of a FAT12/16/32 file system whose boot sector lies at `offset`
// in the file or device `device`.
ListResult ListFatRoot(const std::string& device, uint64_t offset, Listing* out);

// A host folder standing for a drive's root.
ListResult ListFolder(const std::string& folder, Listing* out);

// The listing in the usual form, for drive `letter`.
std::string FormatListing(char letter, const Listing& listing);

}  // namespace kv::cmd
