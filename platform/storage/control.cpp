// DeviceIoControl: the device-number and geometry queries, answered from
// what the machine read, and the requests that initialise a disk, set its
// partition table and have it re-read, which open the device first.
#include <cstring>

#include "platform/machine/machine.h"
#include "platform/storage/device.h"
#include "platform/storage/fault_hooks.h"
#include "platform/mbr/mbr.h"
#include "platform/storage/storage.h"

namespace kv::storage {
namespace {

// A fixed 255-head, 63-sector geometry, reported by geometry and passed to mbr::writeTable.
constexpr uint32_t kHeads = 255;
constexpr uint32_t kSectorsPerTrack = 63;
// The bytes before the entry array, so the header and its PartitionCount can be read before the
// entries are trusted.
constexpr DWORD kLayoutHead = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry);
constexpr DWORD kLayoutEntry = sizeof(PARTITION_INFORMATION_EX);

// One call's arguments; returned counts the bytes put in out, and it reaches the caller on failure
// too.
struct Request {
    Device* device;
    const void* in;
    DWORD inSize;
    void* out;
    DWORD outSize;
    DWORD returned = 0;
};

DWORD deviceNumber(Request& r)
{
    // The buffer size is checked before the disk number, so a short buffer reports
    // ERROR_INSUFFICIENT_BUFFER either way.
    if (r.outSize < sizeof(STORAGE_DEVICE_NUMBER) || !r.out)
        return ERROR_INSUFFICIENT_BUFFER;
    if (r.device->deviceNumber < 0)
        return ERROR_INVALID_FUNCTION;
    STORAGE_DEVICE_NUMBER number{FILE_DEVICE_DISK, DWORD(r.device->deviceNumber),
                                 DWORD(r.device->partitionNumber)};
    std::memcpy(r.out, &number, sizeof number);
    r.returned = sizeof number;
    return ERROR_SUCCESS;
}

DWORD geometry(Request& r)
{
    if (!r.device->isDisk)
        return ERROR_INVALID_FUNCTION;
    if (r.outSize < sizeof(DISK_GEOMETRY) || !r.out)
        return ERROR_INSUFFICIENT_BUFFER;
    // Cylinders are size divided by 255 × 63 sectors, truncated: a 16,000,000,000-byte disk with
    // 512-byte sectors has 8,225,280 bytes per cylinder, giving 1945 cylinders.
    const uint64_t cylinder = uint64_t(kHeads) * kSectorsPerTrack * r.device->sectorSize;
    DISK_GEOMETRY g{};
    g.Cylinders.QuadPart = LONGLONG(r.device->size / cylinder);
    g.MediaType = r.device->removable ? RemovableMedia : FixedMedia;
    g.TracksPerCylinder = kHeads;
    g.SectorsPerTrack = kSectorsPerTrack;
    g.BytesPerSector = r.device->sectorSize;
    std::memcpy(r.out, &g, sizeof g);
    r.returned = sizeof g;
    return ERROR_SUCCESS;
}

// Requests that replace the partition table: a disk handle open for writing,
// whose mounted volumes are let go first.
DWORD admitTableChange(Device& device)
{
    if (!device.isDisk)
        return ERROR_INVALID_FUNCTION;
    // Rights are checked before the device is opened, so a handle without both read and write
    // fails without opening it.
    if (!device.mayWrite || !device.mayRead)
        return ERROR_ACCESS_DENIED;
    if (DWORD error = openDevice(device))
        return error;
    // A reader keeps its device when the card in it is swapped, and a pulled
    // card's number goes to the next disk: neither is this handle's to change.
    kv::machine::Disk disk;
    const uint64_t sequence = device.target.medium.diskSequence;
    // A nonzero diskSequence must still match the disk now numbered device.disk; a sequence of 0
    // skips this and relies on sameMedium alone.
    if (!sameMedium(device) ||
        (sequence && (!kv::machine::findDisk(device.disk, &disk) || disk.diskSequence != sequence)))
        return ERROR_NOT_READY;
    DWORD error = ERROR_SUCCESS;
    // releaseVolumes and mayWriteRaw may leave error at 0 when they fail, hence the fallback
    // codes.
    if (!kv::machine::current().releaseVolumes(device.disk, &error))
        return error ? error : ERROR_BUSY;
    // A new table changes what every byte of the disk means: nothing on it
    // may still be in use (mounted through another name, swapped on, held
    // by a stack), not only its first sector.
    if (!kv::machine::current().mayWriteRaw(device.disk, 0, device.size, &error))
        return error ? error : ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

DWORD writeSector0(const Device& device, const mbr::Sector& sector)
{
    DWORD error = ERROR_SUCCESS;
    const uint64_t put = writeThrough(device.fd, sector.data(), sector.size(), device.base, &error);
    // A write that puts fewer bytes than the sector without reporting an error still fails.
    if (error == ERROR_SUCCESS && put != sector.size())
        error = ERROR_WRITE_FAULT;
    return error == ERROR_SUCCESS ? stillTheDisk(device) : error;
}

DWORD createDisk(Request& r)
{
    if (!r.device->isDisk)
        return ERROR_INVALID_FUNCTION;
    CREATE_DISK request{};
    if (r.inSize < sizeof request || !r.in)
        return ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(&request, r.in, sizeof request);
    // GPT is refused as unsupported and any other unknown style as invalid, both before
    // admitTableChange releases any volume.
    if (request.PartitionStyle == PARTITION_STYLE_GPT)
        return ERROR_NOT_SUPPORTED;
    if (request.PartitionStyle != PARTITION_STYLE_MBR)
        return ERROR_INVALID_PARAMETER;
    if (DWORD error = admitTableChange(*r.device))
        return error;
    // The new sector is built from the caller's signature alone; the old sector 0 is not read.
    return writeSector0(*r.device, mbr::emptyTable(request.Mbr.Signature));
}

// One layout entry as an MBR entry; false when the disk cannot hold it.
bool toEntry(const PARTITION_INFORMATION_EX& in, const Device& device, mbr::Entry* out)
{
    *out = {};
    // An unused entry stays zeroed and counts as valid.
    if (in.Mbr.PartitionType == PARTITION_ENTRY_UNUSED)
        return true;
    const int64_t start = in.StartingOffset.QuadPart;
    const int64_t length = in.PartitionLength.QuadPart;
    const uint64_t sector = device.sectorSize;
    // Sector 0 holds the table itself, so a partition starts at sector 1 or later, and both its
    // start and its length must be whole sectors.
    if (start < int64_t(sector) || length <= 0 || uint64_t(start) % sector || uint64_t(length) % sector)
        return false;
    // The test is written as a subtraction so start + length cannot overflow.
    if (uint64_t(length) > device.size || uint64_t(start) > device.size - uint64_t(length))
        return false;
    const uint64_t lba = uint64_t(start) / sector;
    const uint64_t count = uint64_t(length) / sector;
    // MBR entries hold 32-bit sector numbers; a start of 1,048,576 bytes at 512 bytes per sector
    // becomes lba 2048.
    if (lba > 0xFFFFFFFFu || count > 0xFFFFFFFFu)
        return false;
    out->active = in.Mbr.BootIndicator != 0;
    out->type = in.Mbr.PartitionType;
    out->lbaStart = uint32_t(lba);
    out->sectorCount = uint32_t(count);
    return true;
}

DWORD setLayout(Request& r)
{
    if (!r.device->isDisk)
        return ERROR_INVALID_FUNCTION;
    DRIVE_LAYOUT_INFORMATION_EX layout{};
    if (r.inSize < kLayoutHead || !r.in)
        return ERROR_INSUFFICIENT_BUFFER;
    // Only the header is copied first; its PartitionCount, at most mbr::kEntryCount, sets how many
    // bytes the second copy needs.
    std::memcpy(&layout, r.in, kLayoutHead);
    if (layout.PartitionStyle == PARTITION_STYLE_GPT)
        return ERROR_NOT_SUPPORTED;
    if (layout.PartitionStyle != PARTITION_STYLE_MBR || layout.PartitionCount > mbr::kEntryCount)
        return ERROR_INVALID_PARAMETER;
    if (r.inSize < kLayoutHead + layout.PartitionCount * kLayoutEntry)
        return ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(&layout, r.in, kLayoutHead + layout.PartitionCount * kLayoutEntry);
    std::array<mbr::Entry, mbr::kEntryCount> entries{};
    // Every entry is converted before admitTableChange, so an invalid layout changes nothing and
    // releases no volume; slots past PartitionCount stay zeroed.
    for (DWORD i = 0; i < layout.PartitionCount; ++i)
        if (!toEntry(layout.PartitionEntry[i], *r.device, &entries[i]))
            return ERROR_INVALID_PARAMETER;
    if (DWORD error = admitTableChange(*r.device))
        return error;
    mbr::Sector sector{};
    DWORD error = ERROR_SUCCESS;
    // The current sector 0 is read and handed to writeTable, which changes it in place before it
    // is written back.
    if (readFully(r.device->fd, sector.data(), sector.size(), r.device->base, &error) != sector.size())
        return error ? error : ERROR_READ_FAULT;
    mbr::writeTable(sector, layout.Mbr.Signature, entries, {kHeads, kSectorsPerTrack});
    return writeSector0(*r.device, sector);
}

DWORD updateProperties(Request& r)
{
    if (!r.device->isDisk)
        return ERROR_INVALID_FUNCTION;
    if (DWORD error = openDevice(*r.device))
        return error;
    // A re-read that the machine refuses is reported as ERROR_BUSY.
    return kv::machine::current().rereadPartitionTable(r.device->disk) ? ERROR_SUCCESS : ERROR_BUSY;
}

DWORD dispatch(DWORD code, Request& r)
{
    switch (code) {
    case IOCTL_STORAGE_GET_DEVICE_NUMBER: return deviceNumber(r);
    case IOCTL_DISK_GET_DRIVE_GEOMETRY: return geometry(r);
    case IOCTL_DISK_CREATE_DISK: return createDisk(r);
    case IOCTL_DISK_SET_DRIVE_LAYOUT_EX: return setLayout(r);
    case IOCTL_DISK_UPDATE_PROPERTIES: return updateProperties(r);
    default: return ERROR_INVALID_FUNCTION;
    }
}

}  // namespace
}  // namespace kv::storage

BOOL DeviceIoControl(HANDLE handle, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD returned, LPOVERLAPPED overlapped)
{
    using namespace kv::storage;
    // returned is zeroed first and later gets request.returned, which only deviceNumber and
    // geometry set, and only on success.
    if (returned)
        *returned = 0;
    Device* device = kv::win::As<Device>(handle);
    DWORD error = ERROR_SUCCESS;
    Request request{device, in, inSize, out, outSize};
    // Overlapped I/O is refused; controlAllowed may veto the code and put its own error in error.
    if (!device)
        error = ERROR_INVALID_HANDLE;
    else if (overlapped)
        error = ERROR_INVALID_PARAMETER;
    else if (fault::controlAllowed(code, &error))
        error = dispatch(code, request);
    // Every call is recorded, failed ones included, with an empty path when the handle is not a
    // device.
    fault::record(fault::Kind::Control, device ? device->path : "", code, error == ERROR_SUCCESS);
    if (returned)
        *returned = request.returned;
    // The last error is set on success too, as ERROR_SUCCESS.
    SetLastError(error);
    return error == ERROR_SUCCESS;
}
