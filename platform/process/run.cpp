/*
 * RunTool finds a program in fixed system folders, starts it quiet through StartChild and blocks
 * in WaitForExit until it ends; every failure becomes -1.
 */
#include "platform/process/run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process/child.h"

namespace kv::process {
namespace {

std::string systemProgram(const std::string& name)
{
    // A name containing a slash is refused, so only a bare name found in these folders, searched
    // in order, can run.
    if (name.empty() || name.find('/') != std::string::npos)
        return {};
    for (const char* folder : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        const std::string path = std::string(folder) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

}  // namespace

int RunTool(const std::vector<std::string>& args)
{
    const std::string program = args.empty() ? std::string() : systemProgram(args[0]);
    if (program.empty())
        return -1;
    int error = 0;
    const pid_t pid = StartChild(program, args, {{}, true}, &error);
    if (pid < 0)
        return -1;
    return WaitForExit(pid);
}

int WaitForExit(int pid)
{
    int status = 0;
    // EINTR retries the wait; any other waitpid error gives -1.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kv::process
