#include "platform/profile/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/paths/paths.h"
#include "platform/profile/ini_text.h"
#include "platform/profile/profile_file.h"

namespace {

mode_t NewFileMode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Whether the edit would leave the file's bytes as they are.
bool Unchanged(int fd, const kv::profile::Edit& edit)
{
    if (edit.to - edit.from != edit.insert.size())
        return false;
    std::string held(edit.insert.size(), '\0');
    if (held.empty())
        return true;
    ssize_t n = pread(fd, held.data(), held.size(), static_cast<off_t>(edit.from));
    return n == static_cast<ssize_t>(held.size()) && held == edit.insert;
}

BOOL Failed(int err)
{
    SetLastError(ErrorFromErrno(err));
    return FALSE;
}

// The key's value in the file, read in one pass that stops as soon as the
// answer is known. False with errno ENOENT when the file, the section or
// the key is missing, or the error that kept the file from being read.
bool ReadValue(const std::string& path, const char* section, const char* key, std::string* value)
{
    kv::profile::Place place;
    struct stat st {};
    int fd = kv::profile::Locate(path, &place) ? kv::profile::OpenProfile(place, &st) : -1;
    if (fd < 0)
        return false;
    kv::profile::IniScan scan(section, key);
    bool read = kv::profile::ScanFile(fd, &scan);
    int err = read ? ENOENT : errno;
    close(fd);
    if (read && scan.Value(value))
        return true;
    errno = err;
    return false;
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR out, DWORD size,
                               LPCSTR fileName)
{
    if (!out || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string value = defaultValue ? defaultValue : "";
    DWORD error = ERROR_SUCCESS;
    if (!section || !key || !fileName)
        error = ERROR_INVALID_PARAMETER;
    else if (!ReadValue(kv::paths::ToHostPath(fileName), section, key, &value))
        error = ErrorFromErrno(errno);
    size_t n = std::min<size_t>(value.size(), size - 1);
    std::memcpy(out, value.data(), n);
    out[n] = '\0';
    SetLastError(error);
    return static_cast<DWORD>(n);
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName)
{
    if (!section || !fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A name that is no regular file (a folder, a device, another user's
    // link) is left as it is rather than replaced by the one key.
    kv::profile::Place place;
    if (!kv::profile::Locate(kv::paths::ToHostPath(fileName), &place))
        return Failed(errno);
    struct stat st {};
    int fd = kv::profile::OpenProfile(place, &st);
    if (fd < 0 && errno != ENOENT)
        return Failed(errno);
    if (fd < 0 && (!key || !value))
        return TRUE;  // nothing to delete in a file that does not exist
    kv::profile::IniScan scan(section, key);
    bool ok = fd < 0 || kv::profile::ScanFile(fd, &scan);
    scan.Finish();
    kv::profile::Edit edit = scan.EditFor(value);
    ok = ok && ((fd >= 0 && Unchanged(fd, edit)) ||
                kv::profile::ReplaceFile(place, fd, fd >= 0 ? &st : nullptr,
                                         fd >= 0 ? st.st_mode & 07777 : NewFileMode(), edit));
    int err = errno;
    if (fd >= 0)
        close(fd);
    if (!ok)
        return Failed(err);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
