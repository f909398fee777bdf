/*
 * Translates paths between Windows form and host form using the current machine's volumes.
 * ToHostPath maps a drive letter to that volume's root and a leading backslash to the current
 * drive root. ToWindowsPath goes the other way by finding the volume whose root is the longest
 * whole-component prefix. The file also finds the running executable and provides a `_splitpath`
 * that splits on either kind of slash.
 */
#include "platform/paths/paths.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/machine/machine.h"

namespace kv::paths {
namespace {

std::string Slashes(std::string_view path)
{
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// root + "/" + rest, without doubling the separator.
std::string Join(std::string root, std::string_view rest)
{
    // Example: Join("/m/c/", "\\a\\b") gives "/m/c/a/b", Join("/", "x") gives "/x", and Join("",
    // "") gives "/".
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    std::string tail = Slashes(rest);
    // Leading slashes of `rest` are dropped, so the result always stays under `root`.
    size_t skip = tail.find_first_not_of('/');
    tail = skip == std::string::npos ? std::string() : tail.substr(skip);
    if (tail.empty())
        return root.empty() ? "/" : root;
    return root == "/" ? "/" + tail : root + "/" + tail;
}

bool HasDrive(std::string_view path)
{
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

// Is `path` equal to `root` or inside it, judged by whole components?
bool Under(std::string_view path, std::string_view root)
{
    // "/" contains every absolute path. Otherwise the next character must be '/', so "/m/cd/x" is
    // not under "/m/c".
    if (root == "/")
        return !path.empty() && path[0] == '/';
    if (path.substr(0, root.size()) != root)
        return false;
    return path.size() == root.size() || path[root.size()] == '/';
}

}  // namespace

std::string ToHostPath(std::string_view windowsPath)
{
    // An absolute host path is returned as it is, backslashes included.
    if (!windowsPath.empty() && windowsPath[0] == '/')
        return std::string(windowsPath);
    if (HasDrive(windowsPath)) {
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(windowsPath[0])));
        kv::machine::Volume volume;
        std::string root;
        // An unknown letter, or a volume without a root, maps under "/nonexistent-drive-" plus the
        // letter. For example, "Q:\\a" becomes "/nonexistent-drive-Q/a".
        if (kv::machine::findVolume(letter, &volume) && !volume.root.empty())
            root = volume.root;
        else
            root = std::string("/nonexistent-drive-") + letter;
        // A drive-relative "C:foo" is taken from the drive's root: root + "/foo".
        return Join(root, windowsPath.substr(2));
    }
    if (!windowsPath.empty() && windowsPath[0] == '\\')
        return Join(kv::machine::current().currentDriveRoot(), windowsPath);
    // A relative path stays relative and only its backslashes change.
    return Slashes(windowsPath);
}

std::string ToWindowsPath(std::string_view hostPath)
{
    std::string path = Slashes(hostPath);
    char bestLetter = 0;
    size_t bestLength = 0;
    if (!path.empty() && path[0] == '/') {
        for (const kv::machine::Volume& volume : kv::machine::current().volumes()) {
            std::string root = volume.root;
            while (root.size() > 1 && root.back() == '/')
                root.pop_back();
            if (root.empty() || !Under(path, root))
                continue;
            // The longest root wins. On a tie, the volume that comes first in volumes() is kept.
            if (!bestLetter || root.size() > bestLength) {
                bestLetter = volume.letter;
                bestLength = root.size();
            }
        }
    }
    // A root of "/" keeps the whole path, so its leading slash becomes the backslash after the
    // colon. Example: root "/m/c" and path "/m/c/a" give "\\a" and then "C:\\a", while "/m/c"
    // alone gives "C:\\".
    std::string rest = bestLetter ? path.substr(bestLength == 1 ? 0 : bestLength) : path;
    std::replace(rest.begin(), rest.end(), '/', '\\');
    if (!bestLetter)
        return rest;
    if (rest.empty() || rest[0] != '\\')
        rest.insert(rest.begin(), '\\');
    return std::string(1, bestLetter) + ":" + rest;
}

std::string ExecutablePath()
{
    std::vector<char> buffer(4096);
    // readlink does not add a terminator, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0)
        return {};
    return std::string(buffer.data(), static_cast<size_t>(n));
}

std::string ExecutableFolder()
{
    std::string path = ExecutablePath();
    size_t slash = path.rfind('/');
    // A path with no slash, including the empty result when readlink fails, gives ".".
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace kv::paths

namespace {

void CopyOut(char* out, size_t capacity, const char* begin, const char* end)
{
    if (!out)
        return;
    // Truncates to capacity - 1 bytes and always terminates the output. A null output buffer is
    // skipped.
    size_t n = std::min(static_cast<size_t>(end - begin), capacity - 1);
    std::memcpy(out, begin, n);
    out[n] = '\0';
}

}  // namespace

void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext)
{
    if (!path)
        path = "";
    const char* p = path;
    const char* end = path + std::strlen(path);
    // p[0] is checked first, so an empty string never has p[1] read. Any first character followed
    // by ':' counts as the drive.
    const char* driveEnd = (p[0] && p[1] == ':') ? p + 2 : p;
    CopyOut(drive, _MAX_DRIVE, p, driveEnd);
    const char* nameBegin = driveEnd;
    // The last separator of either kind ends the folder, and the folder keeps that trailing
    // separator.
    for (const char* q = driveEnd; q < end; ++q) {
        if (*q == '\\' || *q == '/')
            nameBegin = q + 1;
    }
    CopyOut(dir, _MAX_DIR, driveEnd, nameBegin);
    const char* dot = end;
    // Example: "C:\\a\\b.tar.gz" gives "C:", "\\a\\", "b.tar" and ".gz". With no dot after the
    // last separator, the extension is empty.
    for (const char* q = end; q > nameBegin;) {
        --q;
        if (*q == '.') {
            dot = q;
            break;
        }
    }
    CopyOut(fname, _MAX_FNAME, nameBegin, dot);
    CopyOut(ext, _MAX_EXT, dot, end);
}
