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
#include "platform/profile/ini_text.h"

namespace {

// The whole file, or false with errno set (ENOENT for a missing file).
bool ReadWholeFile(const std::string& path, std::string* text)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        errno = EISDIR;
        return false;
    }
    text->clear();
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            close(fd);
            errno = err;
            return false;
        }
        if (n == 0)
            break;
        text->append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return true;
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

// Replaces the file in one step: a temporary file beside it, then a rename.
bool ReplaceFile(const std::string& path, std::string_view text, mode_t mode)
{
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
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
    } else if (!ReadWholeFile(kv::paths::ToHostPath(fileName), &text)) {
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
    std::string path = kv::paths::ToHostPath(fileName);
    std::string text;
    mode_t mode = NewFileMode();
    if (ReadWholeFile(path, &text)) {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0)
            mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    } else if (!key || !value) {
        return TRUE;  // nothing to delete in a file that does not exist
    }
    std::string updated = kv::profile::SetValue(text, section, key, value);
    if (updated == text && !text.empty())
        return TRUE;
    if (!ReplaceFile(path, updated, mode)) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
