#include "platform/profile/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/paths/regular_file.h"
#include "platform/profile/ini_text.h"

namespace {

// No real profile comes near this; a larger file reads as empty, so neither
// a runaway file nor a device behind its name holds up or fills the program.
constexpr size_t kMaxProfileBytes = 64 * 1024;

// The whole file and its status, or false with errno set: ENOENT for a
// missing file, EISDIR for a folder, EACCES for anything else that is not a
// regular file (a pipe or a device, never waited for), EFBIG for a file
// beyond the bound.
bool ReadWholeFile(const std::string& path, std::string* text, struct stat* st)
{
    int fd = kv::paths::OpenRegular(path, O_RDONLY, 0, st);
    if (fd < 0)
        return false;
    int err = static_cast<uint64_t>(st->st_size) > kMaxProfileBytes ? EFBIG : 0;
    text->clear();
    char buffer[4096];
    while (err == 0) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            err = errno;
        if (n <= 0)
            break;
        text->append(buffer, static_cast<size_t>(n));
        if (text->size() > kMaxProfileBytes)  // it grew since it was measured
            err = EFBIG;
    }
    close(fd);
    errno = err;
    return err == 0;
}

// Where a write goes: the file, or the final target of a symbolic link (a
// relative link counts from its own folder).
std::string WriteTarget(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        char target[4096];
        ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n < 0)
            return path;
        target[n] = '\0';
        size_t slash = path.rfind('/');
        path = target[0] == '/' || slash == std::string::npos ? std::string(target)
                                                              : path.substr(0, slash + 1) + target;
    }
    return path;  // a loop: the open reports it
}

bool WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Replaces the file in one step: a temporary file beside it, given the old
// file's owner (when there was one) and mode, then a rename.
bool ReplaceFile(const std::string& path, std::string_view text, const struct stat* old, mode_t mode)
{
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    bool owned = old == nullptr || fchown(fd, old->st_uid, old->st_gid) == 0;
    bool ok = owned && fchmod(fd, mode) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    int err = errno;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), path.c_str()) == 0)
        return true;
    err = ok ? errno : err;
    unlink(temp.c_str());
    errno = err;
    return false;
}

mode_t NewFileMode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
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
    std::string text;
    DWORD error = ERROR_SUCCESS;
    if (!section || !key || !fileName) {
        error = ERROR_INVALID_PARAMETER;
    } else if (struct stat st {}; !ReadWholeFile(kv::paths::ToHostPath(fileName), &text, &st)) {
        error = ErrorFromErrno(errno);
    } else {
        std::string found;
        if (kv::profile::FindValue(text, section, key, &found))
            value = found;
        else
            error = ERROR_FILE_NOT_FOUND;
    }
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
    // A file that cannot be read whole (a folder, a device, one beyond the
    // bound) is left as it is rather than replaced by the one key.
    std::string path = WriteTarget(kv::paths::ToHostPath(fileName));
    std::string text;
    struct stat st {};
    bool exists = ReadWholeFile(path, &text, &st);
    if (!exists && errno != ENOENT) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    if (!exists && (!key || !value))
        return TRUE;  // nothing to delete in a file that does not exist
    std::string updated = kv::profile::SetValue(text, section, key, value);
    if (updated == text && !text.empty())
        return TRUE;
    if (!ReplaceFile(path, updated, exists ? &st : nullptr, exists ? st.st_mode & 07777 : NewFileMode())) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
