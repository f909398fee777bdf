// SetFilePointer, ReadFile and WriteFile on disk and volume handles.
#include <algorithm>

#include "platform/machine/machine.h"
#include "platform/storage/device.h"
#include "platform/storage/fault_hooks.h"
#include "platform/storage/storage.h"

namespace kv::storage {
namespace {

// Sets the thread's last error and returns FALSE, so a failure can be reported and returned in one
// statement.
BOOL failWith(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// The checks every transfer makes before touching the device, which the
// first transfer opens.
bool admit(Device* device, const void* buffer, DWORD count, LPOVERLAPPED overlapped, bool write)
{
    // The checks run in order and the first failure picks the error: a null handle, then an
    // overlapped request or a null buffer with a nonzero count, then access, medium, path and
    // sector alignment. Only when all of them pass does openDevice run, and its result becomes the
    // error.
    DWORD error = ERROR_SUCCESS;
    if (!device)
        error = ERROR_INVALID_HANDLE;
    else if (overlapped || (!buffer && count))
        error = ERROR_INVALID_PARAMETER;
    else if (write ? !device->mayWrite : !device->mayRead)
        error = ERROR_ACCESS_DENIED;
    else if (device->noMedium)
        error = ERROR_NOT_READY;
    else if (device->target.path.empty())
        error = ERROR_INVALID_FUNCTION;
    else if (count % device->sectorSize || device->position % device->sectorSize)
        error = ERROR_INVALID_PARAMETER;  // raw devices move whole sectors only
    else
        error = openDevice(*device);
    // The last error is set even on success, to ERROR_SUCCESS.
    SetLastError(error);
    return error == ERROR_SUCCESS;
}

// A transfer that would run past the end of the disk or volume moves nothing
// at all, so that a card too small for an image is left as it was.
bool withinEnd(const Device& device, DWORD count)
{
    // The subtraction runs only after position <= size is known, so it cannot wrap. For example,
    // with size 1024 and position 512, a count of 1024 fails because 1024 > 512. A count of 0
    // passes at any position, even past the end.
    if (count == 0 || (device.position <= device.size && count <= device.size - device.position))
        return true;
    SetLastError(ERROR_SECTOR_NOT_FOUND);
    return false;
}

BOOL read(Device* device, LPVOID buffer, DWORD count, LPDWORD done)
{
    if (!admit(device, buffer, count, nullptr, false) || !withinEnd(*device, count))
        return FALSE;
    // An injected fault may fail the read outright or cut it to fault.bytes. The cut comes after
    // the end check, so a shortened read still fits the device.
    uint64_t want = count;
    const fault::Injected fault = fault::onRead();
    if (fault.fails)
        return failWith(fault.error);
    if (fault.shortens)
        want = std::min<uint64_t>(want, fault.bytes);
    DWORD error = ERROR_SUCCESS;
    // The device offset is base plus the handle's position. The position advances by the bytes
    // actually moved, so after a partial read with an error, both the position and *done show what
    // arrived.
    const uint64_t got = readFully(device->fd, buffer, want, device->base + device->position, &error);
    device->position += got;
    if (done)
        *done = DWORD(got);
    return error == ERROR_SUCCESS ? TRUE : failWith(error);
}

BOOL write(Device* device, LPCVOID buffer, DWORD count, LPDWORD done)
{
    if (!admit(device, buffer, count, nullptr, true) || !withinEnd(*device, count))
        return FALSE;
    uint64_t want = count;
    DWORD error = ERROR_SUCCESS;
    // The order matters: the system disk is refused first, then a swapped card, then the machine's
    // raw-write rule for handles with a disk number of zero or more. Only after these does the
    // fault hook run, so an injected write fault never hides those refusals.
    if (device->disk == 0)
        return failWith(ERROR_ACCESS_DENIED);  // the system disk is never written
    if (!sameMedium(*device))
        return failWith(ERROR_NOT_READY);  // the card was swapped since the open
    if (device->disk >= 0 &&
        !kv::machine::current().mayWriteRaw(device->disk, device->diskOffset + device->position, want,
                                            &error))
        return failWith(error);
    const fault::Injected fault = fault::onWrite();
    if (fault.fails)
        return failWith(fault.error);
    if (fault.shortens)
        want = std::min<uint64_t>(want, fault.bytes);
    // As with a read, the position and *done follow the bytes written, even when writeThrough
    // reports an error.
    const uint64_t put = writeThrough(device->fd, buffer, want, device->base + device->position, &error);
    device->position += put;
    if (done)
        *done = DWORD(put);
    // Only a write that succeeded is rechecked; an earlier error is kept as it is.
    if (error == ERROR_SUCCESS)
        error = stillTheDisk(*device);  // else the bytes went where the disk no longer is
    return error == ERROR_SUCCESS ? TRUE : failWith(error);
}

}  // namespace
}  // namespace kv::storage

DWORD SetFilePointer(HANDLE handle, LONG distanceLow, PLONG distanceHigh, DWORD method)
{
    using namespace kv::storage;
    Device* device = kv::win::As<Device>(handle);
    const LONG high = distanceHigh ? *distanceHigh : 0;
    // Every seek is logged before validation, so a bad handle is recorded with an empty path and a
    // failed outcome.
    fault::record(fault::Kind::Seek, device ? device->path : "", DWORD(distanceLow), device != nullptr);
    if (!device) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    // With a high part, the two halves form one signed 64-bit distance: high -1 and low 0xFFFFFE00
    // give -512. Without one, the low part alone is sign-extended.
    const int64_t distance = distanceHigh
        ? int64_t((uint64_t(uint32_t(high)) << 32) | uint32_t(distanceLow))
        : int64_t(distanceLow);
    int64_t origin = 0;
    switch (method) {
    case FILE_BEGIN: origin = 0; break;
    case FILE_CURRENT: origin = int64_t(device->position); break;
    case FILE_END: origin = int64_t(device->size); break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // Example: FILE_END on a 1 GiB device with distance -512 gives a target of 1073741312.
    const int64_t target = origin + distance;
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    if (!distanceHigh && target > int64_t(0x7FFFFFFF)) {
        SetLastError(ERROR_INVALID_PARAMETER);  // not reportable without a high part
        return INVALID_SET_FILE_POINTER;
    }
    // The position changes only after every check passes, so a failed seek leaves it as it was. A
    // position past the end is accepted here; the next transfer's end check refuses it.
    device->position = uint64_t(target);
    if (distanceHigh)
        *distanceHigh = LONG(uint64_t(target) >> 32);
    // The last error is cleared explicitly because INVALID_SET_FILE_POINTER is also a valid low
    // part when a high part is given. Callers tell the two cases apart by the last error.
    SetLastError(ERROR_SUCCESS);
    return DWORD(uint64_t(target));
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped)
{
    using namespace kv::storage;
    // The byte count is zeroed first, so every failure, including a bad handle, reports zero
    // bytes.
    if (done)
        *done = 0;
    Device* device = kv::win::As<Device>(handle);
    // An overlapped request is refused before read runs. The fault log records every call with its
    // requested count and outcome.
    BOOL ok = overlapped ? (SetLastError(ERROR_INVALID_PARAMETER), FALSE)
                         : read(device, buffer, count, done);
    fault::record(fault::Kind::Read, device ? device->path : "", count, ok);
    return ok;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped)
{
    using namespace kv::storage;
    if (done)
        *done = 0;
    Device* device = kv::win::As<Device>(handle);
    // This mirrors ReadFile: an overlapped request is refused before write runs, and each call is
    // logged with its count and outcome.
    BOOL ok = overlapped ? (SetLastError(ERROR_INVALID_PARAMETER), FALSE)
                         : write(device, buffer, count, done);
    fault::record(fault::Kind::Write, device ? device->path : "", count, ok);
    return ok;
}
