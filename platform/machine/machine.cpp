/*
 * Keeps one Machine per process and answers disk and volume queries from its reading. The machine
 * is created lazily under a global lock: a sandbox built from the folder in KAVRINO_MACHINE, or
 * the host machine when that variable is unset or empty. Each member query holds the machine's own
 * lock_ while it walks a single reading. The helpers below build readings: decoding a device's MBR
 * entries, turning one into a disk-backed Volume, caching each device path's access rights, and
 * handing out free drive letters.
 */
#include "platform/machine/machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/machine/backends.h"

namespace kv::machine {
namespace {

// Guards only `instance`; each Machine's lock_ separately guards its reading.
std::mutex machineLock;
std::unique_ptr<Machine> instance;

std::string absolute(const char* path)
{
    char resolved[PATH_MAX];
    // Resolving the path here keeps the sandbox fixed if the working directory changes later; a
    // path realpath cannot resolve is passed on unchanged.
    return ::realpath(path, resolved) ? std::string(resolved) : std::string(path);
}

}  // namespace

Machine& current()
{
    std::lock_guard guard(machineLock);
    if (!instance) {
        const char* folder = std::getenv("KAVRINO_MACHINE");
        instance = folder && *folder ? makeSandboxMachine(absolute(folder)) : makeHostMachine();
    }
    return *instance;
}

// Destroys the machine, so references returned by earlier current() calls must not be used
// afterwards.
void reset()
{
    std::lock_guard guard(machineLock);
    instance.reset();
}

std::vector<Disk> Machine::disks()
{
    std::lock_guard guard(lock_);
    return reading().disks;
}

std::vector<Volume> Machine::volumes()
{
    std::lock_guard guard(lock_);
    return reading().volumes;
}

bool Machine::findDisk(int number, Disk* out)
{
    std::lock_guard guard(lock_);
    // The first disk with that number wins; `*out` is untouched when none matches.
    for (const Disk& disk : reading().disks)
        if (disk.number == number) {
            *out = disk;
            return true;
        }
    return false;
}

bool Machine::findVolume(char letter, Volume* out)
{
    return findVolume(letter, out, nullptr);
}

bool Machine::findVolume(char letter, Volume* out, Disk* disk)
{
    std::lock_guard guard(lock_);
    const Reading& now = reading();
    for (const Volume& volume : now.volumes)
        if (volume.letter == letter) {
            *out = volume;
            // The disk is matched by deviceNumber; a volume not on a disk leaves `*disk` alone.
            if (disk && volume.onDisk)
                for (const Disk& d : now.disks)
                    if (d.number == volume.deviceNumber)
                        *disk = d;
            return true;
        }
    return false;
}

uint32_t Machine::logicalDriveMask()
{
    std::lock_guard guard(lock_);
    uint32_t mask = 0;
    // Letters outside 'A'..'Z' are skipped, so the shift stays below 26; volumes C and E give bits
    // 2 and 4, mask 0x14.
    for (const Volume& volume : reading().volumes)
        if (volume.letter >= 'A' && volume.letter <= 'Z')
            mask |= 1u << (volume.letter - 'A');
    return mask;
}

bool findDisk(int number, Disk* out)
{
    return current().findDisk(number, out);
}

bool findVolume(char letter, Volume* out)
{
    return current().findVolume(letter, out);
}

bool findVolume(char letter, Volume* out, Disk* disk)
{
    return current().findVolume(letter, out, disk);
}

uint32_t logicalDriveMask()
{
    return current().logicalDriveMask();
}

std::vector<Partition> readPartitions(const std::string& device, uint64_t deviceBytes)
{
    std::vector<Partition> found;
    mbr::Sector sector{};
    // Without waiting on what is no image or disk (a FIFO put in an image's place).
    const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return found;
    struct stat st {};
    // Only a regular file or block device is read; anything else yields an empty result.
    const bool readable = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
    const ssize_t n = readable ? ::pread(fd, sector.data(), sector.size(), 0) : -1;
    ::close(fd);
    // A short read or a missing boot signature means no table, and nothing is returned.
    if (n != ssize_t(sector.size()) || !mbr::hasBootSignature(sector))
        return found;
    for (unsigned i = 0; i < mbr::kEntryCount; ++i) {
        const auto entry = mbr::decodeEntry(sector.data() + mbr::entryOffset(i));
        // isVolume is given the device size in sectors; an entry's partition number is its index
        // plus one.
        if (mbr::isVolume(entry, deviceBytes / mbr::kSectorSize))
            found.push_back({int(i) + 1, entry});
    }
    return found;
}

Volume partitionVolume(const Partition& p, const std::string& device, bool removable)
{
    Volume v;
    v.driveType = removable ? kRemovable : kFixed;
    v.onDisk = true;
    // The start in bytes is lbaStart times kSectorSize; at 512-byte sectors, start 2048 lies at
    // byte 1048576.
    v.offset = uint64_t(p.entry.lbaStart) * mbr::kSectorSize;
    v.length = uint64_t(p.entry.sectorCount) * mbr::kSectorSize;
    v.partitionType = p.entry.type;
    v.partitionNumber = p.number;
    v.device = device;
    // The device is the whole disk, so the volume starts inside it at its own offset.
    v.deviceOffset = v.offset;
    return v;
}

void noteAccess(Reading& reading)
{
    // Caches each path, so several volumes on one image or disk are checked only once.
    std::map<std::string, Access> known;
    auto accessOf = [&known](const std::string& path) {
        if (path.empty())
            return Access{};
        auto [it, fresh] = known.try_emplace(path);
        if (fresh) {
            auto refusal = [&path](int mode) {
                // AT_EACCESS checks with the effective user and group, the ones an open would use.
                return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
            };
            it->second = {refusal(R_OK), refusal(R_OK | W_OK)};  // write handles open read-write
        }
        return it->second;
    };
    for (Disk& disk : reading.disks)
        disk.access = accessOf(disk.device);
    for (Volume& volume : reading.volumes)
        volume.access = accessOf(volume.device);
}

// Marks the returned letter taken; 0 when no letter from `from` to 'Z' is free. `from` must be at
// least 'A'.
char nextLetter(std::array<bool, 26>& taken, char from)
{
    for (char c = from; c <= 'Z'; ++c)
        if (!taken[c - 'A']) {
            taken[c - 'A'] = true;
            return c;
        }
    return 0;
}

}  // namespace kv::machine
