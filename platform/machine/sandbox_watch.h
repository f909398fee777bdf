// Tells whether the files a sandbox machine was read from may have changed
// since they were read, by this process or by any other. The kernel queues
// an inotify event within the very call that writes, renames or truncates a
// file, so one non-blocking read answers a query however many disks there
// are. Where inotify is not to be had, each file's identity, size and
// times are compared instead. Private to platform/machine.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kv::machine {

class SandboxWatch {
public:
    enum class Means { Events, Times };
    explicit SandboxWatch(Means means = Means::Events);
    ~SandboxWatch();
    SandboxWatch(const SandboxWatch&) = delete;
    SandboxWatch& operator=(const SandboxWatch&) = delete;

    // A new reading begins: what happened before no longer counts.
    void restart();
    // Call before `path` is read: from now on a change to it, or a file
    // renamed, created or removed beside it, counts.
    void add(const std::string& path);
    // Something added since restart() may have changed.
    bool changed();

private:
    struct Key {
        std::string path;
        bool exists = false;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        int64_t mtime = 0;  // nanoseconds
        int64_t ctime = 0;
    };
    static Key keyOf(const std::string& path);
    bool watchFolder(const std::string& path);
    // In a forked child: true when the shared instance was replaced by its own.
    bool reopenAfterFork();

    int fd_ = -1;
    bool blind_ = false;      // a change could go unseen: every look counts as one
    std::vector<Key> keys_;   // without inotify: the files as they were read
    int64_t restartedAt_ = 0;
    unsigned forks_ = 0;      // the process's fork count when fd_ was opened
};

}  // namespace kv::machine
