// CreateFileA over the current machine's disks and volumes: what the
// machine's reading tells decides whether a handle opens; its device is
// opened when the handle first needs it (see device.h).
#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "platform/machine/command.h"
#include "platform/machine/machine.h"
#include "platform/storage/device.h"
#include "platform/storage/fault_hooks.h"
#include "platform/storage/storage.h"

namespace kv::storage {
namespace {

constexpr char kDiskPrefix[] = "\\\\.\\PhysicalDrive";
constexpr char kDevicePrefix[] = "\\\\.\\";
constexpr unsigned kVolumeKeyBase = 1;  // lock keys: 0 the disk, 1+i volume 'A'+i

bool startsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// The object namespace knows "PhysicalDrive7" only: no sign, no leading
// zero, nothing after the digits.
bool parseDiskNumber(const std::string& digits, int* number)
{
    if (digits.empty() || digits.size() > 9 || (digits.size() > 1 && digits[0] == '0'))
        return false;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    *number = value;
    return true;
}

bool parseVolumeLetter(const std::string& rest, char* letter)
{
    if (rest.size() != 2 || rest[1] != ':' || !std::isalpha(static_cast<unsigned char>(rest[0])))
        return false;
    *letter = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
    return true;
}

HANDLE fail(const std::string& path, DWORD error)
{
    fault::record(fault::Kind::Open, path, 0, false);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

HANDLE finish(std::unique_ptr<Device> device, DWORD share)
{
    device->share = share;
    device->shareKey = device->isDisk ? 0 : kVolumeKeyBase + unsigned(device->letter - 'A');
    DWORD error = 0;
    if (!admitHandle(*device, &error))
        return fail(device->path, error);
    fault::record(fault::Kind::Open, device->path, 0, true);
    SetLastError(ERROR_SUCCESS);
    return kv::win::NewHandle(std::move(device));
}

HANDLE openDisk(const std::string& path, int number, bool read, bool write, DWORD share)
{
    kv::machine::Disk disk;
    if (!kv::machine::findDisk(number, &disk))
        return fail(path, ERROR_FILE_NOT_FOUND);
    DWORD error = 0;
    if (!fault::openAllowed(number, 0, &error))
        return fail(path, error);
    if (!disk.hasMedium)
        return fail(path, ERROR_NOT_READY);
    if (number == 0 && write)
        return fail(path, ERROR_ACCESS_DENIED);  // the system disk is never written
    if (!kv::machine::bindMedium(number, kv::machine::mediumOf(disk)))
        return fail(path, ERROR_NOT_READY);  // this command read another medium under this number
    auto device = std::make_unique<Device>();
    device->target = {disk.device, kv::machine::mediumOf(disk), number, write,
                      write ? disk.access.write : disk.access.read};
    device->isDisk = true;
    device->disk = number;
    device->path = path;
    device->mayRead = read;
    device->mayWrite = write;
    device->size = disk.sizeBytes;
    device->sectorSize = disk.bytesPerSector ? disk.bytesPerSector : 512;
    device->removable = disk.removable;
    device->deviceNumber = number;
    return finish(std::move(device), share);
}

HANDLE openVolume(const std::string& path, char letter, bool read, bool write, DWORD share)
{
    kv::machine::Volume volume;
    kv::machine::Disk disk;  // the one it lies on
    disk.number = -1;
    if (!kv::machine::findVolume(letter, &volume, &disk))
        return fail(path, ERROR_FILE_NOT_FOUND);
    DWORD error = 0;
    if (!fault::openAllowed(-1, letter, &error))
        return fail(path, error);
    if (!volume.opens)
        return fail(path, ERROR_ACCESS_DENIED);
    // A system volume opens for writing, as it does on the platform; its
    // bytes are never written (see the transfer).
    if (write && volume.readOnly)
        return fail(path, ERROR_ACCESS_DENIED);
    auto device = std::make_unique<Device>();
    // An empty slot still has its volume device; only its bytes are missing.
    device->noMedium = !volume.hasMedium;
    if (volume.hasMedium && !volume.device.empty()) {
        if (disk.number >= 0 && !kv::machine::bindMedium(disk.number, kv::machine::mediumOf(disk)))
            return fail(path, ERROR_NOT_READY);  // this command read another medium under its disk's number
        // The system volume's bytes are only ever read.
        const bool opensToWrite = write && !(volume.onDisk && volume.deviceNumber == 0);
        device->target = {volume.device, kv::machine::mediumOf(volume), volume.onDisk ? volume.deviceNumber : -1,
                          opensToWrite, opensToWrite ? volume.access.write : volume.access.read};
    }
    device->isDisk = false;
    device->disk = volume.onDisk ? volume.deviceNumber : -1;
    device->letter = letter;
    device->path = path;
    device->mayRead = read;
    device->mayWrite = write;
    device->base = volume.deviceOffset;
    device->size = volume.length;
    device->diskOffset = volume.offset;
    device->removable = volume.driveType == kv::machine::kRemovable;
    device->deviceNumber = volume.deviceNumber;
    device->partitionNumber = volume.partitionNumber;
    return finish(std::move(device), share);
}

}  // namespace
}  // namespace kv::storage

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD, HANDLE templateFile)
{
    using namespace kv::storage;
    fault::atCreateFile();
    const std::string name = path ? path : "";
    if (!path || !*path)
        return fail(name, ERROR_PATH_NOT_FOUND);
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING || templateFile ||
        (share & ~DWORD(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)))
        return fail(name, ERROR_INVALID_PARAMETER);
    if (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS)
        return fail(name, ERROR_ACCESS_DENIED);  // a device is neither created nor truncated
    const bool read = access & (GENERIC_READ | GENERIC_ALL);
    const bool write = access & (GENERIC_WRITE | GENERIC_ALL);
    int number = 0;
    char letter = 0;
    if (startsWithNoCase(name, kDiskPrefix)) {
        if (!parseDiskNumber(name.substr(std::strlen(kDiskPrefix)), &number))
            return fail(name, ERROR_FILE_NOT_FOUND);
        return openDisk(name, number, read, write, share);
    }
    if (startsWithNoCase(name, kDevicePrefix) &&
        parseVolumeLetter(name.substr(std::strlen(kDevicePrefix)), &letter))
        return openVolume(name, letter, read, write, share);
    return fail(name, ERROR_FILE_NOT_FOUND);
}
