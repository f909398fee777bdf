#include "platform/machine/sandbox_watch.h"

#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace kv::machine {
namespace {

// Writes and truncations, renames, creations, removals and changed
// attributes. Not the closing of a file open for writing: every volume open
// of the program is such an open, and nothing changes by it.
constexpr uint32_t kEvents = IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                             IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// File times come from a clock that moves in ticks of a few milliseconds:
// a second write within the tick of the first leaves them as they were.
// Times this close to the present cannot tell such a write apart.
constexpr int64_t kTimeTick = 100'000'000;

int64_t nanoseconds(const timespec& t)
{
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int64_t now()
{
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return nanoseconds(t);
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A forked child shares its parent's inotify instance: an event it read
// would be lost to the parent. The child counts the fork and opens its own.
unsigned forks = 0;
void countFork() { ++forks; }

int openEvents()
{
    static std::once_flag registered;
    std::call_once(registered, [] { ::pthread_atfork(nullptr, nullptr, countFork); });
    return ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

}  // namespace

SandboxWatch::SandboxWatch(Means means) : fd_(means == Means::Events ? openEvents() : -1), forks_(forks) {}

SandboxWatch::~SandboxWatch()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool SandboxWatch::reopenAfterFork()
{
    if (forks_ == forks || fd_ < 0)
        return false;
    ::close(fd_);
    fd_ = openEvents();
    forks_ = forks;
    return true;
}

void SandboxWatch::restart()
{
    reopenAfterFork();
    alignas(inotify_event) char events[4096];
    if (fd_ >= 0)
        while (::read(fd_, events, sizeof events) > 0) {
        }
    blind_ = false;
    keys_.clear();
    restartedAt_ = now();
}

void SandboxWatch::add(const std::string& path)
{
    if (fd_ < 0) {
        keys_.push_back(keyOf(path));
        const Key& key = keys_.back();
        if (key.exists && (key.mtime >= restartedAt_ - kTimeTick || key.ctime >= restartedAt_ - kTimeTick))
            blind_ = true;
        return;
    }
    // The file itself catches writes through any of its names; its folder
    // catches a file put in its place. A missing file is only its folder's.
    if (::inotify_add_watch(fd_, path.c_str(), kEvents) < 0 && errno != ENOENT)
        blind_ = true;
    if (!watchFolder(path))
        blind_ = true;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) && folderOf(resolved) != folderOf(path) && !watchFolder(resolved))
        blind_ = true;
}

bool SandboxWatch::watchFolder(const std::string& path)
{
    return ::inotify_add_watch(fd_, folderOf(path).c_str(), kEvents | IN_ONLYDIR) >= 0;
}

bool SandboxWatch::changed()
{
    if (reopenAfterFork() || blind_)
        return true;
    if (fd_ >= 0) {
        alignas(inotify_event) char event[sizeof(inotify_event) + NAME_MAX + 1];
        return !(::read(fd_, event, sizeof event) < 0 && errno == EAGAIN);
    }
    for (const Key& was : keys_) {
        const Key is = keyOf(was.path);
        if (is.exists != was.exists || is.dev != was.dev || is.ino != was.ino || is.size != was.size ||
            is.mtime != was.mtime || is.ctime != was.ctime)
            return true;
    }
    return false;
}

SandboxWatch::Key SandboxWatch::keyOf(const std::string& path)
{
    Key key;
    key.path = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return key;
    key.exists = true;
    key.dev = st.st_dev;
    key.ino = st.st_ino;
    key.size = st.st_size;
    key.mtime = nanoseconds(st.st_mtim);
    key.ctime = nanoseconds(st.st_ctim);
    return key;
}

}  // namespace kv::machine
