// Running a system tool to its end, for the platform's own needs (the host
// machine asks partx to re-read a table the kernel holds busy).
#pragma once

#include <string>
#include <vector>

namespace kv::process {

// Runs `args[0]`, looked up only in the system's program folders (never the
// caller's PATH), with an argument vector and no shell; its input is empty,
// its output discarded, and it dies with the program. Returns its exit
// status, -1 when it could not run.
int RunTool(const std::vector<std::string>& args);

// Waits for the child `pid` to end: its exit status, -1 when it was killed or
// could not be waited for.
int WaitForExit(int pid);

}  // namespace kv::process
