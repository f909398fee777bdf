// Children that die with the program.
//
// Every child the platform starts asks the kernel for SIGKILL when its parent
// goes, so a killed program leaves nothing behind that keeps writing a disk.
// The kernel sends that signal when the *thread* that forked the child ends,
// not the process: StartChild therefore forks on one thread of its own that
// lives as long as the program, whatever thread calls it. A QProcess forks on
// the thread that starts it; give it DieWithParent as its child modifier and
// keep it on a thread that outlives it (its destructor kills the child).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kv::process {

// Runs in a new child between fork and exec (async-signal-safe only): sets
// the death signal, then ends the child at once when `parent` (the program's
// pid, taken before the fork) is already gone. Also clears the signal mask the
// forking thread may have had, so the program run gets signals as usual.
void DieWithParent(pid_t parent) noexcept;

struct ChildSetup {
    std::string directory;  // the child's working folder; empty: the program's
    bool quiet = false;     // input empty, output and errors discarded
};

// Starts `program` (a path) with `argv` (argv[0] included), the program's
// environment and no shell. Returns the child's pid, or -1 with the errno of
// the failure (a missing folder or program, a failed exec) in `*error`.
pid_t StartChild(const std::string& program, const std::vector<std::string>& argv, const ChildSetup& setup,
                 int* error);

}  // namespace kv::process
