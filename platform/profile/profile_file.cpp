/*
 * Turns a profile name into an open folder and a final name, then opens, reads and replaces the
 * file there. Locate follows a symbolic link one hop at a time, and only when the link belongs to
 * the effective user or root, leaving a Place whose folder descriptor every later call uses
 * through the *at functions. ScanFile feeds an IniScan in fixed buffers until it has its answer.
 * ReplaceFile builds a temporary file beside the name from the bytes before the edit, the insert
 * and the bytes after, flushes it, and renames it over the name.
 */
#include "platform/profile/profile_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/paths/regular_file.h"

namespace kv::profile {
namespace {

// Locate looks at up to kMaxLinks + 1 names; if the last one is still a link, the chain counts as
// a loop and fails with EACCES.
constexpr int kMaxLinks = 40;
constexpr size_t kBufferBytes = 64 * 1024;
// As a length, this means copy until end of file; CopyRange never subtracts from it.
constexpr uint64_t kToTheEnd = UINT64_MAX;

// "a/b/c" into "a/b" and "c", "c" into "." and "c", "/c" into "/" and "c".
void Split(const std::string& path, std::string* folder, std::string* name)
{
    // A trailing slash leaves nothing after it, so "a/" gives folder "a" and name "."; for "/c",
    // slash is 0 and max(0, 1) keeps the "/" as the folder.
    size_t slash = path.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    *folder = slash == std::string::npos ? std::string(".") : path.substr(0, std::max<size_t>(slash, 1));
    *name = base < path.size() ? path.substr(base) : std::string(".");
}

// The stat passed in is the link's own (taken through an O_NOFOLLOW descriptor), so this is the
// owner of the link, not of its target.
bool Trusted(const struct stat& link)
{
    return link.st_uid == geteuid() || link.st_uid == 0;
}

bool Fail(int err)
{
    errno = err;
    return false;
}

// Short writes resume from where they stopped. A write of zero bytes becomes EIO so that the loop
// cannot spin forever.
bool WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? false : Fail(EIO);
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Copies `length` bytes of `in` from `offset` on (kToTheEnd: all that
// follows) to `out` at its position: in the kernel where the file system
// allows it, else through one buffer.
bool CopyRange(int in, uint64_t offset, uint64_t length, int out)
{
    // copy_file_range advances `at` itself and writes at out's own file position (the null
    // offset), so later pieces append in order.
    loff_t at = static_cast<loff_t>(offset);
    bool inKernel = true;
    std::vector<char> buffer;
    while (length > 0) {
        // Each call moves at most 1 GiB; with kToTheEnd that cap is what every round asks for.
        size_t piece = static_cast<size_t>(std::min<uint64_t>(length, 1u << 30));
        ssize_t n;
        if (inKernel) {
            n = copy_file_range(in, &at, out, nullptr, piece, 0);
            // These errors mean the kernel cannot copy between this pair of files. Nothing has
            // been copied and `at` has not moved, so the same piece is retried through the buffer.
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                inKernel = false;
                continue;
            }
        } else {
            buffer.resize(kBufferBytes);
            n = pread(in, buffer.data(), std::min(piece, buffer.size()), at);
            if (n > 0 && !WriteAll(out, std::string_view(buffer.data(), static_cast<size_t>(n))))
                return false;
            // Only bytes actually read and written move the offset; an error or end of file leaves
            // it where it is.
            at += n > 0 ? n : 0;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return length == kToTheEnd || Fail(EIO);  // cut short: the file shrank meanwhile
        // For example, with offset 0 and length 10, one read of 10 bytes brings length to 0 and
        // ends the loop.
        if (length != kToTheEnd)
            length -= static_cast<uint64_t>(n);
    }
    return true;
}

// A new file beside the name, open for writing, readable by its owner only.
int CreateTemp(const Place& place, std::string* temp)
{
    // Each of six random bytes picks one of these characters by remainder, giving a name such as
    // "<name>.xxxxxx".
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char noise[6];
        if (getrandom(noise, sizeof noise, 0) != static_cast<ssize_t>(sizeof noise))
            return -1;
        *temp = place.name + ".";
        for (unsigned char c : noise)
            *temp += kLetters[c % (sizeof kLetters - 1)];
        // O_EXCL never reuses an existing file and O_NOFOLLOW never opens through a link. EEXIST
        // only means the name is taken, so new letters are tried; any other error ends the search
        // with that errno.
        int fd = openat(place.dir, temp->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

}  // namespace

Place::~Place()
{
    if (dir >= 0)
        close(dir);
}

bool Locate(const std::string& path, Place* place)
{
    std::string folder, name;
    Split(path, &folder, &name);
    // The first folder counts from the current directory. After a link, `from` is the link's
    // folder, so a relative target resolves beside the link, while an absolute target ignores
    // `from`.
    int from = AT_FDCWD;  // a relative link's target counts from the link's folder
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        int dir = openat(from, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        int err = errno;
        // errno is saved before the previous folder is closed, so a failure reports the openat
        // error.
        if (from != AT_FDCWD)
            close(from);
        if (dir < 0)
            return Fail(err);
        // The link is looked at, owner and target, on one descriptor, so
        // it cannot be swapped between the check and the reading.
        struct stat st {};
        int at = openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if ((at < 0 && errno != ENOENT) || (at >= 0 && fstat(at, &st) != 0)) {
            err = errno;
            if (at >= 0)
                close(at);
            close(dir);
            return Fail(err);
        }
        // A missing name or a name that is not a link ends the walk. Any folder the Place already
        // held is closed and replaced.
        if (at < 0 || !S_ISLNK(st.st_mode)) {
            if (at >= 0)
                close(at);
            if (place->dir >= 0)
                close(place->dir);
            place->dir = dir;
            place->name = name;
            return true;
        }
        char target[PATH_MAX];
        // With an empty path, readlinkat on an O_PATH descriptor reads the link that descriptor
        // names, which is the link just checked.
        ssize_t n = Trusted(st) ? readlinkat(at, "", target, sizeof target) : -1;
        err = Trusted(st) ? errno : EACCES;
        close(at);
        // A target that fills the whole buffer may have been cut off, and an empty one names
        // nothing; both are refused with EACCES.
        if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) {
            close(dir);
            return Fail(n < 0 ? err : EACCES);
        }
        Split(std::string(target, static_cast<size_t>(n)), &folder, &name);
        from = dir;
    }
    close(from);
    return Fail(EACCES);  // a loop of links
}

int OpenProfile(const Place& place, struct stat* st)
{
    return kv::paths::OpenRegularAt(place.dir, place.name, O_RDONLY | O_NOFOLLOW, 0, st);
}

bool ScanFile(int fd, IniScan* scan)
{
    std::vector<char> buffer(kBufferBytes);
    while (!scan->Done()) {
        // Reads from the descriptor's current position, so feeding starts at the file's beginning
        // only when the caller has just opened it.
        ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            scan->Finish();
            break;
        }
        scan->Feed(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
    return true;
}

bool ReplaceFile(const Place& place, int old, const struct stat* oldStat, mode_t mode, const Edit& edit)
{
    std::string temp;
    int fd = CreateTemp(place, &temp);
    if (fd < 0)
        return false;
    // fchown comes before fchmod because a change of owner can clear set-id bits that `mode`
    // carries. fsync runs before the rename, so the name never points at content that has not
    // reached the disk.
    bool ok = (oldStat == nullptr || fchown(fd, oldStat->st_uid, oldStat->st_gid) == 0) && fchmod(fd, mode) == 0 &&
              (old < 0 || CopyRange(old, 0, edit.from, fd)) && WriteAll(fd, edit.insert) &&
              (old < 0 || CopyRange(old, edit.to, kToTheEnd, fd)) && fsync(fd) == 0;
    // errno is kept before close, which could overwrite it.
    int err = errno;
    ok = close(fd) == 0 && ok;
    if (ok && renameat(place.dir, temp.c_str(), place.dir, place.name.c_str()) == 0)
        return true;
    // When an earlier step failed, its error is reported; otherwise the rename's error is. Either
    // way, the temporary file is removed.
    err = ok ? errno : err;
    unlinkat(place.dir, temp.c_str(), 0);
    return Fail(err);
}

}  // namespace kv::profile
