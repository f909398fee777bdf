// Just enough of FAT to list a root directory: the boot sector's geometry,
// the root's entries (long names included) and the free-cluster count.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/cmd/listing.h"

namespace kv::cmd {
namespace {

// Boot sector fields (offsets from the start of the volume).
constexpr size_t kBytesPerSector = 11;   // u16
constexpr size_t kSectorsPerCluster = 13;  // u8
constexpr size_t kReservedSectors = 14;  // u16
constexpr size_t kFatCount = 16;         // u8
constexpr size_t kRootEntries = 17;      // u16
constexpr size_t kTotalSectors16 = 19;   // u16
constexpr size_t kFatSize16 = 22;        // u16
constexpr size_t kTotalSectors32 = 32;   // u32
constexpr size_t kSerial16 = 39;         // u32 (FAT12/16)
constexpr size_t kFatSize32 = 36;        // u32
constexpr size_t kRootCluster32 = 44;    // u32
constexpr size_t kSerial32 = 67;         // u32 (FAT32)
constexpr size_t kSignature = 510;       // 0x55 0xAA

// Directory entry fields (32 bytes each).
constexpr size_t kEntrySize = 32;
constexpr size_t kAttr = 11;
constexpr size_t kCaseFlags = 12;
constexpr size_t kTime = 22;
constexpr size_t kDate = 24;
constexpr size_t kFileSize = 28;
constexpr uint8_t kAttrHidden = 0x02, kAttrSystem = 0x04, kAttrLabel = 0x08, kAttrDir = 0x10;
constexpr uint8_t kAttrLongName = 0x0F;
// Cluster numbers above this are reserved values of a FAT32 entry.
constexpr uint32_t kMaxClusters = 0x0FFFFFF5;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | static_cast<uint32_t>(Le16(p + 2)) << 16; }

struct Geometry {
    uint32_t bytesPerSector, sectorsPerCluster, reserved, fats, rootEntries, fatSectors, totalSectors;
    uint32_t rootDirSectors, firstDataSector, clusters, rootCluster;
    int bits;  // 12, 16 or 32
    uint32_t serial;
};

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

bool PowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

// Every field is checked against the volume's `volumeBytes` before anything
// is allocated or read, so a damaged or hostile boot sector costs no more
// memory than the volume could hold and reads nothing outside it.
bool ParseBootSector(const uint8_t* b, uint64_t volumeBytes, Geometry* g)
{
    if (b[kSignature] != 0x55 || b[kSignature + 1] != 0xAA)
        return false;
    g->bytesPerSector = Le16(b + kBytesPerSector);
    g->sectorsPerCluster = b[kSectorsPerCluster];
    g->reserved = Le16(b + kReservedSectors);
    g->fats = b[kFatCount];
    g->rootEntries = Le16(b + kRootEntries);
    g->fatSectors = Le16(b + kFatSize16) ? Le16(b + kFatSize16) : Le32(b + kFatSize32);
    g->totalSectors = Le16(b + kTotalSectors16) ? Le16(b + kTotalSectors16) : Le32(b + kTotalSectors32);
    if (g->bytesPerSector < 512 || g->bytesPerSector > 4096 || !PowerOfTwo(g->bytesPerSector) ||
        !PowerOfTwo(g->sectorsPerCluster) || g->reserved == 0 || g->fats == 0 || g->fatSectors == 0)
        return false;
    if (uint64_t(g->totalSectors) * g->bytesPerSector > volumeBytes)
        return false;
    g->rootDirSectors = (g->rootEntries * 32 + g->bytesPerSector - 1) / g->bytesPerSector;
    uint64_t meta = g->reserved + uint64_t(g->fats) * g->fatSectors + g->rootDirSectors;
    if (meta >= g->totalSectors)
        return false;
    g->firstDataSector = static_cast<uint32_t>(meta);
    g->clusters = (g->totalSectors - g->firstDataSector) / g->sectorsPerCluster;
    // FAT32 is told by its FAT size field, as the readers of the platform and
    // of Linux tell it (a small FAT32 volume may have fewer than 65525 clusters);
    // FAT12 and FAT16 by their cluster count.
    const bool fat32 = Le16(b + kFatSize16) == 0;
    g->bits = fat32 ? 32 : g->clusters < 4085 ? 12 : 16;
    if (fat32 != (g->rootEntries == 0))
        return false;
    g->rootCluster = g->bits == 32 ? Le32(b + kRootCluster32) : 0;
    g->serial = Le32(b + (g->bits == 32 ? kSerial32 : kSerial16));
    if (g->clusters > kMaxClusters)
        return false;
    uint64_t fatBits = (uint64_t(g->clusters) + 2) * g->bits;
    return fatBits <= uint64_t(g->fatSectors) * g->bytesPerSector * 8;
}

uint32_t NextCluster(const std::vector<uint8_t>& fat, const Geometry& g, uint32_t cluster)
{
    if (g.bits == 32)
        return Le32(&fat[size_t(cluster) * 4]) & 0x0FFFFFFF;
    if (g.bits == 16)
        return Le16(&fat[size_t(cluster) * 2]);
    uint16_t v = Le16(&fat[size_t(cluster) * 3 / 2]);
    return cluster & 1 ? v >> 4 : v & 0x0FFF;
}

std::string Utf8(uint32_t c)
{
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | c >> 6);
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | c >> 12);
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

std::string ShortName(const uint8_t* e)
{
    auto part = [](const uint8_t* p, size_t n, bool lower) {
        std::string s(reinterpret_cast<const char*>(p), n);
        s.erase(s.find_last_not_of(' ') + 1);
        if (lower)
            for (char& c : s)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    std::string base = part(e, 8, e[kCaseFlags] & 0x08);
    if (!base.empty() && base[0] == 0x05)
        base[0] = static_cast<char>(0xE5);
    std::string ext = part(e + 8, 3, e[kCaseFlags] & 0x10);
    return ext.empty() ? base : base + "." + ext;
}

// Collects the root's entries from raw directory bytes; false at the end marker.
bool TakeEntries(const std::vector<uint8_t>& bytes, Listing* out, std::u16string* longName)
{
    for (size_t at = 0; at + kEntrySize <= bytes.size(); at += kEntrySize) {
        const uint8_t* e = &bytes[at];
        if (e[0] == 0x00)
            return false;
        if (e[0] == 0xE5) {
            longName->clear();
            continue;
        }
        if (e[kAttr] == kAttrLongName) {
            std::u16string piece;
            for (size_t off : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) {
                char16_t c = Le16(e + off);
                if (c == 0 || c == 0xFFFF)
                    break;
                piece += c;
            }
            *longName = (e[0] & 0x40) ? piece : piece + *longName;
            continue;
        }
        if (e[kAttr] & kAttrLabel) {
            if (!(e[kAttr] & kAttrDir) && out->label.empty()) {
                std::string label(reinterpret_cast<const char*>(e), 11);
                out->label = label.erase(label.find_last_not_of(' ') + 1);
            }
            longName->clear();
            continue;
        }
        if (!(e[kAttr] & (kAttrHidden | kAttrSystem))) {
            Entry entry;
            if (longName->empty()) {
                entry.name = ShortName(e);
            } else {
                for (char16_t c : *longName)
                    entry.name += Utf8(c);
            }
            entry.directory = e[kAttr] & kAttrDir;
            entry.size = entry.directory ? 0 : Le32(e + kFileSize);
            uint16_t date = Le16(e + kDate), time = Le16(e + kTime);
            entry.year = 1980 + (date >> 9);
            entry.month = date >> 5 & 0x0F;
            entry.day = date & 0x1F;
            entry.hour = time >> 11;
            entry.minute = time >> 5 & 0x3F;
            out->entries.push_back(entry);
        }
        longName->clear();
    }
    return true;
}

ListResult ListWithFd(int fd, uint64_t offset, Listing* out)
{
    // The volume reaches to the end of the file or device.
    off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0 || uint64_t(end) < offset + 512)
        return ListResult::kUnrecognized;
    uint8_t boot[512];
    if (!ReadAt(fd, offset, boot, sizeof boot))
        return ListResult::kUnrecognized;
    Geometry g{};
    if (!ParseBootSector(boot, uint64_t(end) - offset, &g))
        return ListResult::kUnrecognized;
    auto sectorOffset = [&](uint64_t sector) { return offset + sector * g.bytesPerSector; };
    // Only the part of the first FAT that describes the volume's clusters,
    // and a byte of slack for the second byte of a 12-bit entry.
    size_t fatUsed = static_cast<size_t>(((uint64_t(g.clusters) + 2) * g.bits + 7) / 8);
    std::vector<uint8_t> fat(fatUsed + 1);
    if (!ReadAt(fd, sectorOffset(g.reserved), fat.data(), fatUsed))
        return ListResult::kUnrecognized;

    out->hasSerial = true;
    out->serial = g.serial;
    uint64_t freeClusters = 0;
    for (uint64_t c = 2; c < uint64_t(g.clusters) + 2; ++c)
        freeClusters += NextCluster(fat, g, static_cast<uint32_t>(c)) == 0;
    out->freeBytes = freeClusters * g.sectorsPerCluster * g.bytesPerSector;

    std::u16string longName;
    if (g.bits != 32) {
        std::vector<uint8_t> root(size_t(g.rootDirSectors) * g.bytesPerSector);
        if (!ReadAt(fd, sectorOffset(g.firstDataSector - g.rootDirSectors), root.data(), root.size()))
            return ListResult::kCannotList;
        TakeEntries(root, out, &longName);
        return ListResult::kOk;
    }
    std::vector<uint8_t> cluster(size_t(g.sectorsPerCluster) * g.bytesPerSector);
    uint32_t c = g.rootCluster;
    for (uint32_t steps = 0; c >= 2 && c < uint64_t(g.clusters) + 2 && steps <= g.clusters; ++steps) {
        uint64_t sector = g.firstDataSector + uint64_t(c - 2) * g.sectorsPerCluster;
        if (!ReadAt(fd, sectorOffset(sector), cluster.data(), cluster.size()))
            return ListResult::kCannotList;
        if (!TakeEntries(cluster, out, &longName))
            break;
        c = NextCluster(fat, g, c);
    }
    return ListResult::kOk;
}

}  // namespace

ListResult ListFatRoot(const std::string& device, uint64_t offset, Listing* out)
{
    int fd = open(device.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOMEDIUM || errno == ENXIO ? ListResult::kNotReady
                                                                       : ListResult::kCannotList;
    ListResult result = ListWithFd(fd, offset, out);
    close(fd);
    return result;
}

}  // namespace kv::cmd
