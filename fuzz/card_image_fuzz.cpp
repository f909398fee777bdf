// A card's bytes as the command interpreter meets them: the partition table
// of sector 0, then the FAT root of every volume it names (and of the whole
// card, as a card without a table is read).
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cmd/listing.h"
#include "platform/mbr/mbr.h"

namespace mbr = kv::mbr;

namespace {

// The input is the start of a card of this size, the rest zero (a sparse
// file), so that volumes large enough for FAT32 fit behind a short input.
constexpr off_t kCardBytes = 64 << 20;

void List(const kv::cmd::Extent& volume)
{
    kv::cmd::Listing listing;
    if (kv::cmd::ListFatRoot(volume, &listing) == kv::cmd::ListResult::kOk)
        kv::cmd::FormatListing('D', listing);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int fd = memfd_create("card", MFD_CLOEXEC);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    off_t cardBytes = std::max<off_t>(kCardBytes, static_cast<off_t>(size));
    if (ftruncate(fd, cardBytes) != 0)
        std::abort();
    std::string device = "/proc/self/fd/" + std::to_string(fd);
    List({device, 0, 0});
    if (size >= mbr::kSectorSize) {
        mbr::Sector sector;
        std::memcpy(sector.data(), data, sector.size());
        for (unsigned i = 0; i < mbr::kEntryCount && mbr::hasBootSignature(sector); ++i) {
            mbr::Entry entry = mbr::decodeEntry(sector.data() + mbr::entryOffset(i));
            if (mbr::isVolume(entry, static_cast<uint64_t>(cardBytes) / mbr::kSectorSize))
                List({device, uint64_t(entry.lbaStart) * mbr::kSectorSize,
                      uint64_t(entry.sectorCount) * mbr::kSectorSize});
        }
    }
    close(fd);
    return 0;
}
