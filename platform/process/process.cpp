/*
 * Implements the Windows process calls over host processes. ShellExecuteExA resolves a program,
 * splits its parameters and starts it through StartChild. When a handle is asked for, it wraps the
 * pid in a ProcessObject. WaitForSingleObject and GetExitCodeProcess reach that object through the
 * handle and poll waitpid, which records the exit code once. A child without a handle, or whose
 * handle is closed while it runs, is reaped by a detached thread.
 */
#include "platform/process/process.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/process/child.h"
#include "platform/process/command_line.h"
#include "platform/win/handles.h"

namespace {

// A started child. Closing the handle does not end the child; a child still
// running then is reaped by a detached waiter so it never lingers as a zombie.
class ProcessObject : public kv::win::KernelObject {
public:
    explicit ProcessObject(pid_t pid) : pid_(pid) {}
    ~ProcessObject() override
    {
        if (!Poll(false))
            ReapLater(pid_);
    }

    // true once the child has ended; `block` waits for it.
    bool Poll(bool block)
    {
        if (ended_)
            return true;
        int status = 0;
        pid_t r;
        do {
            // With WNOHANG, waitpid returns 0 while the child runs, which leaves ended_ false and
            // exitCode_ at STILL_ACTIVE.
            r = waitpid(pid_, &status, block ? 0 : WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r == pid_) {
            ended_ = true;
            // A child killed by a signal reports 128 plus the signal number; for example, SIGKILL
            // (9) gives 137.
            exitCode_ = WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status))
                                          : 128u + static_cast<DWORD>(WTERMSIG(status));
        } else if (r < 0) {
            ended_ = true;  // not our child any more: nothing left to wait for
            exitCode_ = 1;
        }
        return ended_;
    }

    DWORD exitCode() const { return exitCode_; }

    static void ReapLater(pid_t pid)
    {
        std::thread([pid] {
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }

private:
    pid_t pid_;
    bool ended_ = false;
    DWORD exitCode_ = STILL_ACTIVE;
};

bool IsExecutableFile(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string HelpersFolder()
{
    // An empty KAVRINO_BIN counts as unset.
    const char* bin = std::getenv("KAVRINO_BIN");
    return bin && *bin ? std::string(bin) : kv::paths::ExecutableFolder();
}

bool SameText(const char* a, const char* b)
{
    return strcasecmp(a, b) == 0;
}

// The host program that `file` names, or "" when there is none.
std::string ResolveProgram(const char* file)
{
    std::string host;
    // cmd and cmd.exe, in any case, map to the helpers' own interpreter. A name with a backslash,
    // slash or colon is a program path. A bare name is looked up only in the helpers' folder,
    // never in PATH.
    if (SameText(file, "cmd.exe") || SameText(file, "cmd"))
        host = HelpersFolder() + "/kavrino-cmd";
    else if (std::strpbrk(file, "\\/:"))
        host = kv::paths::ToHostPath(file);
    else
        host = HelpersFolder() + "/" + file;
    // A program that is missing, is not a regular file or is not executable gives an empty result,
    // which the caller reports as file not found.
    return IsExecutableFile(host) ? host : std::string();
}

BOOL FailStart(SHELLEXECUTEINFOA* info, DWORD error)
{
    info->hProcess = nullptr;
    // hInstApp carries the shell's numeric result: 2 for a missing file and 31 for any other
    // failure, both at most 32.
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(error == ERROR_FILE_NOT_FOUND ? 2 : 31));
    SetLastError(error);
    return FALSE;
}

}  // namespace

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size)
{
    // Only a null module, meaning the executable itself, is known.
    if (module) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::string path = kv::paths::ToWindowsPath(kv::paths::ExecutablePath());
    // A path that does not fit is cut to size - 1 characters plus the terminator, and size is
    // returned. For example, size 10 with a 15-character path copies 9 characters.
    if (path.size() >= size) {
        std::memcpy(buffer, path.data(), size - 1);
        buffer[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

BOOL DeleteFileA(LPCSTR path)
{
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string host = kv::paths::ToHostPath(path);
    struct stat st {};
    // lstat is used rather than stat, so a symbolic link to a folder is still unlinked as a link;
    // only a real folder is refused.
    if (lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (unlink(host.c_str()) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info)
{
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (info->cbSize != sizeof(SHELLEXECUTEINFOA))
        return FailStart(info, ERROR_INVALID_PARAMETER);
    if (info->lpVerb && *info->lpVerb && !SameText(info->lpVerb, "open"))
        return FailStart(info, ERROR_NOT_SUPPORTED);
    if (!info->lpFile || !*info->lpFile)
        return FailStart(info, ERROR_FILE_NOT_FOUND);

    std::string program = ResolveProgram(info->lpFile);
    if (program.empty())
        return FailStart(info, ERROR_FILE_NOT_FOUND);
    std::string directory;
    if (info->lpDirectory && *info->lpDirectory) {
        directory = kv::paths::ToHostPath(info->lpDirectory);
        struct stat st {};
        if (stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return FailStart(info, ERROR_PATH_NOT_FOUND);
    }
    std::vector<std::string> args = kv::process::SplitCommandLine(info->lpParameters ? info->lpParameters : "");

    // The resolved host path becomes argv[0], ahead of the split parameters.
    args.insert(args.begin(), program);
    int err = 0;
    const pid_t pid = kv::process::StartChild(program, args, {directory, false}, &err);
    if (pid < 0)
        return FailStart(info, err == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(err));

    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(42));
    info->hProcess = nullptr;
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS)
        info->hProcess = kv::win::NewHandle(std::make_unique<ProcessObject>(pid));
    else
        ProcessObject::ReapLater(pid);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    auto* process = kv::win::As<ProcessObject>(handle);
    if (!process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (milliseconds == INFINITE) {
        process->Poll(true);
        return WAIT_OBJECT_0;
    }
    // A timed wait polls, sleeping 1, 2, 4, 8, 16 and then 20 ms between checks, but never past
    // the deadline; a zero timeout polls once.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    auto pause = std::chrono::milliseconds(1);
    while (!process->Poll(false)) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return WAIT_TIMEOUT;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    return WAIT_OBJECT_0;
}

BOOL GetExitCodeProcess(HANDLE handle, LPDWORD exitCode)
{
    auto* process = kv::win::As<ProcessObject>(handle);
    if (!process || !exitCode) {
        // A null exit-code pointer with a valid handle is an invalid parameter; an unknown handle
        // is an invalid handle.
        SetLastError(process ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A non-blocking poll runs first, so a child that ended since the last check reports its code
    // rather than STILL_ACTIVE.
    process->Poll(false);
    *exitCode = process->exitCode();
    return TRUE;
}
