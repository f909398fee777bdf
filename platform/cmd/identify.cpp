// Which file system a volume holds, as the system's own prober sees it.
#include <blkid/blkid.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/cmd/listing.h"

namespace kv::cmd {
namespace {

FsKind KindOf(const char* type)
{
    if (std::strcmp(type, "vfat") == 0 || std::strcmp(type, "msdos") == 0)
        return FsKind::kFat;
    if (std::strcmp(type, "exfat") == 0)
        return FsKind::kExfat;
    if (std::strcmp(type, "ntfs") == 0)
        return FsKind::kNtfs;
    return FsKind::kNone;
}

// "dir" shows the low 32 bits of the volume's serial number; the prober
// spells the whole number in hexadecimal, most significant digit first
// (FAT and exFAT "1234-ABCD", NTFS sixteen digits).
bool SerialOf(const char* uuid, uint32_t* serial)
{
    std::string digits;
    for (const char* p = uuid; *p; ++p)
        if (std::isxdigit(static_cast<unsigned char>(*p)))
            digits += *p;
    if (digits.size() < 8)
        return false;
    *serial = static_cast<uint32_t>(std::stoul(digits.substr(digits.size() - 8), nullptr, 16));
    return true;
}

void Fill(blkid_probe probe, FsInfo* out)
{
    const char* value = nullptr;
    if (blkid_probe_lookup_value(probe, "TYPE", &value, nullptr) != 0)
        return;
    out->kind = KindOf(value);
    if (blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0)
        out->label = value;
    if (blkid_probe_lookup_value(probe, "UUID", &value, nullptr) == 0)
        out->hasSerial = SerialOf(value, &out->serial);
}

}  // namespace

ListResult Identify(const Extent& extent, FsInfo* out)
{
    *out = FsInfo();
    int fd = OpenExtent(extent);
    if (fd < 0)
        return errno == ENOENT || errno == ENOMEDIUM || errno == ENXIO ? ListResult::kNotReady
                                                                       : ListResult::kCannotList;
    blkid_probe probe = blkid_new_probe();
    if (probe && blkid_probe_set_device(probe, fd, static_cast<blkid_loff_t>(extent.offset),
                                        static_cast<blkid_loff_t>(extent.length)) == 0) {
        blkid_probe_enable_superblocks(probe, 1);
        blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID);
        // Anything but exactly one file system (none, or two that claim the
        // same bytes) is no volume that "dir" can trust.
        if (blkid_do_safeprobe(probe) == 0)
            Fill(probe, out);
    }
    if (probe)
        blkid_free_probe(probe);
    close(fd);
    return out->kind == FsKind::kNone ? ListResult::kUnrecognized : ListResult::kOk;
}

}  // namespace kv::cmd
