// Just enough of FAT to list a root directory: its entries (long names
// included) and the free-cluster count. Every read lies inside the volume,
// and the volume is the extent it was given, never the rest of the device.
// The root is read at most once, cluster by cluster, and no further than a
// directory can reach, so a damaged card costs no more than a legal root.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>
#include <vector>

#include "platform/cmd/fat.h"
#include "platform/cmd/listing.h"
#include "platform/mbr/mbr.h"

namespace kv::cmd {
namespace {

using fat::Geometry;
using mbr::le16;
using mbr::le32;

// Pieces of the FAT and of a fixed root are read this many bytes at a time:
// a whole number of 12-, 16- and 32-bit FAT entries.
constexpr size_t kChunk = 3 << 16;
constexpr uint64_t kMaxRootBytes = uint64_t(fat::kMaxDirectoryEntries) * fat::kEntrySize;

bool ReadAt(int fd, uint64_t offset, void* buffer, size_t size)
{
    auto* p = static_cast<uint8_t*>(buffer);
    while (size) {
        ssize_t n = pread(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

struct Volume {
    int fd;
    uint64_t offset;
    Geometry g;

    bool read(uint64_t sector, uint64_t skip, void* buffer, size_t size) const
    {
        return ReadAt(fd, offset + sector * g.bytesPerSector + skip, buffer, size);
    }
    uint64_t clusterSector(uint32_t c) const { return g.firstDataSector + uint64_t(c - 2) * g.sectorsPerCluster; }
};

// Entry `i` of a piece of the FAT that begins with a whole entry.
uint32_t FatEntry(const uint8_t* fat, size_t i, int bits)
{
    if (bits == 32)
        return le32(fat + i * 4) & 0x0FFFFFFF;
    if (bits == 16)
        return le16(fat + i * 2);
    uint16_t v = le16(fat + i * 3 / 2);
    return i & 1 ? v >> 4 : v & 0x0FFF;
}

// The free clusters, counted a piece of the first FAT at a time so that
// memory stays the same whatever the volume's size.
bool CountFree(const Volume& v, uint64_t* free)
{
    const uint64_t entries = uint64_t(v.g.clusters) + 2;
    const uint64_t perChunk = kChunk * 8 / v.g.bits;
    std::vector<uint8_t> chunk(std::min<uint64_t>(kChunk, (entries * v.g.bits + 7) / 8));
    *free = 0;
    for (uint64_t first = 0; first < entries; first += perChunk) {
        const uint64_t count = std::min(perChunk, entries - first);
        if (!v.read(v.g.reserved, first * v.g.bits / 8, chunk.data(), (count * v.g.bits + 7) / 8))
            return false;
        for (uint64_t i = first ? 0 : 2; i < count; ++i)
            *free += FatEntry(chunk.data(), i, v.g.bits) == 0;
    }
    return true;
}

bool NextCluster(const Volume& v, uint32_t c, uint32_t* next)
{
    uint8_t entry[4];
    if (!v.read(v.g.reserved, uint64_t(c) * 4, entry, sizeof entry))
        return false;
    *next = FatEntry(entry, 0, 32);
    return true;
}

// Turns the root's bytes, taken in order, into the listing's entries.
class RootReader {
public:
    explicit RootReader(Listing* out) : out_(out) {}

    // false once the end marker is met.
    bool take(const uint8_t* bytes, size_t size)
    {
        for (size_t at = 0; at + fat::kEntrySize <= size; at += fat::kEntrySize)
            if (!takeEntry(bytes + at))
                return false;
        return true;
    }

private:
    bool takeEntry(const uint8_t* e)
    {
        const uint8_t attr = e[fat::kAttr];
        if (e[0] == fat::kEndOfDirectory)
            return false;
        if (e[0] == fat::kDeleted) {
            longName_.drop();
        } else if (attr == fat::kAttrLongName) {
            longName_.piece(e);
        } else if (attr & fat::kAttrLabel) {
            if (!(attr & fat::kAttrDir) && out_->label.empty()) {
                std::string label(reinterpret_cast<const char*>(e), 11);
                out_->label = label.erase(label.find_last_not_of(' ') + 1);
            }
            longName_.drop();
        } else {
            std::string name = longName_.nameFor(e);
            if (!(attr & (fat::kAttrHidden | fat::kAttrSystem)))
                out_->entries.push_back(MakeEntry(e, name.empty() ? fat::ShortName(e) : name));
        }
        return true;
    }

    static Entry MakeEntry(const uint8_t* e, std::string name)
    {
        Entry entry;
        entry.name = std::move(name);
        entry.directory = e[fat::kAttr] & fat::kAttrDir;
        entry.size = entry.directory ? 0 : le32(e + fat::kFileSize);
        uint16_t date = le16(e + fat::kDate), time = le16(e + fat::kTime);
        entry.year = 1980 + (date >> 9);
        entry.month = date >> 5 & 0x0F;
        entry.day = date & 0x1F;
        entry.hour = time >> 11;
        entry.minute = time >> 5 & 0x3F;
        return entry;
    }

    Listing* out_;
    fat::LongName longName_;
};

// FAT12 and FAT16: the root is a region of its own before the data.
ListResult ListFixedRoot(const Volume& v, RootReader* reader)
{
    const uint64_t bytes = uint64_t(v.g.rootEntries) * fat::kEntrySize;
    const uint64_t start = v.g.firstDataSector - v.g.rootDirSectors;
    std::vector<uint8_t> piece(std::min<uint64_t>(kChunk, bytes));
    for (uint64_t done = 0; done < bytes; done += piece.size()) {
        const size_t size = std::min<uint64_t>(piece.size(), bytes - done);
        if (!v.read(start, done, piece.data(), size))
            return ListResult::kCannotList;
        if (!reader->take(piece.data(), size))
            break;
    }
    return ListResult::kOk;
}

// FAT32: the root is a chain of clusters. It ends where the chain leaves
// the data clusters, at the first cluster it meets again (a loop), or where
// a directory could hold no more entries.
ListResult ListChainedRoot(const Volume& v, RootReader* reader)
{
    std::vector<uint8_t> cluster(std::min<uint64_t>(v.g.clusterBytes(), kMaxRootBytes));
    std::unordered_set<uint32_t> seen;
    uint64_t left = kMaxRootBytes;
    for (uint32_t c = v.g.rootCluster; v.g.isDataCluster(c) && left && seen.insert(c).second;) {
        const size_t size = std::min<uint64_t>(cluster.size(), left);
        if (!v.read(v.clusterSector(c), 0, cluster.data(), size))
            return ListResult::kCannotList;
        left -= size;
        if (!reader->take(cluster.data(), size))
            break;
        if (!NextCluster(v, c, &c))
            return ListResult::kCannotList;
    }
    return ListResult::kOk;
}

// The volume's geometry, read from its boot sector; false unless it is FAT
// and fits in the extent (and so inside the device).
bool OpenVolume(int fd, const Extent& extent, Volume* v)
{
    off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0 || uint64_t(end) < extent.offset + 512)
        return false;
    uint64_t bytes = uint64_t(end) - extent.offset;
    if (extent.length)
        bytes = std::min(bytes, extent.length);
    uint8_t boot[512];
    v->fd = fd;
    v->offset = extent.offset;
    return ReadAt(fd, extent.offset, boot, sizeof boot) && fat::ParseBootSector(boot, bytes, &v->g);
}

ListResult OpenFailure()
{
    return errno == ENOENT || errno == ENOMEDIUM || errno == ENXIO ? ListResult::kNotReady : ListResult::kCannotList;
}

}  // namespace

ListResult CheckFatBootSector(const Extent& extent)
{
    int fd = OpenExtent(extent);
    if (fd < 0)
        return OpenFailure();
    Volume v{};
    ListResult result = OpenVolume(fd, extent, &v) ? ListResult::kOk : ListResult::kUnrecognized;
    close(fd);
    return result;
}

ListResult ListFatRoot(const Extent& extent, Listing* out)
{
    int fd = OpenExtent(extent);
    if (fd < 0)
        return OpenFailure();
    Volume v{};
    uint64_t freeClusters = 0;
    ListResult result = ListResult::kUnrecognized;
    if (OpenVolume(fd, extent, &v) && CountFree(v, &freeClusters)) {
        out->hasSerial = true;
        out->serial = v.g.serial;
        out->freeBytes = freeClusters * v.g.clusterBytes();
        RootReader reader(out);
        result = v.g.bits == 32 ? ListChainedRoot(v, &reader) : ListFixedRoot(v, &reader);
    }
    close(fd);
    return result;
}

}  // namespace kv::cmd
