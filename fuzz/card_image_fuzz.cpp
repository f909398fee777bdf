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
#include "platform/cmd/text.h"
#include "platform/mbr/mbr.h"

namespace mbr = kv::mbr;

namespace {

// The input is the start of a card of this size, the rest zero (a sparse
// file), so that volumes large enough for FAT32 fit behind a short input.
constexpr off_t kCardBytes = 64 << 20;

// What a listing is whatever the card holds: its free space fits in its
// volume, its root holds no more than a directory can, and each name is
// one line of valid UTF-8 without control characters.
void List(const kv::cmd::Extent& volume)
{
    kv::cmd::Listing listing;
    if (kv::cmd::ListFatRoot(volume, &listing) != kv::cmd::ListResult::kOk)
        return;
    const std::string text = kv::cmd::FormatListing('D', listing);
    if ((volume.length && listing.freeBytes > volume.length) || listing.entries.size() > 65536)
        std::abort();
    // The label line, the serial line, " Directory of" between two blank
    // lines, the entries and the two summary lines.
    const size_t n = listing.entries.size();
    const size_t lines = 1 + listing.hasSerial + 3 + n + (n ? 2 : 0);
    if (size_t(std::count(text.begin(), text.end(), '\n')) != lines)
        std::abort();
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        if (kv::cmd::Showable(line) != line)
            std::abort();
    }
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
