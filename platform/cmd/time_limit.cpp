#include "platform/cmd/time_limit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/process/child.h"

namespace kv::cmd {
namespace {

constexpr double kDefaultSeconds = 30;
constexpr double kLongestSeconds = 24 * 60 * 60;

using Clock = std::chrono::steady_clock;

// In the child: its output goes to the pipes, its input is empty, and it
// holds nothing else that it was given (a child left behind on a stalled
// card would keep whatever it holds open, a caller's pipe included).
[[noreturn]] void RunChild(const std::function<int()>& command, int out, int err)
{
    int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (none < 0 || dup2(none, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0 ||
        close_range(STDERR_FILENO + 1, ~0U, 0) != 0)
        _exit(127);
    int code = command();
    std::fflush(nullptr);
    _exit(code);
}

int MillisecondsLeft(Clock::time_point deadline)
{
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(std::min<decltype(left)>(left, 1 << 30)) : 0;
}

// Reads both pipes to their end; false when the deadline comes first.
bool Collect(int out, int err, Clock::time_point deadline, std::string* output, std::string* errors)
{
    pollfd fds[] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* into[] = {output, errors};
    for (int open = 2; open;) {
        int ready = poll(fds, 2, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents)
                continue;
            char buffer[65536];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                into[i]->append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;  // poll passes over it from now on
                --open;
            }
        }
    }
    return true;
}

// The child has closed its output, so it is ending; true once it is reaped.
bool Reap(pid_t pid, Clock::time_point deadline, int* status)
{
    for (;;) {
        pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void Pass(FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

double TimeLimit()
{
    const char* text = std::getenv("KAVRINO_CMD_TIMEOUT");
    if (!text || !*text)
        return kDefaultSeconds;
    char* end = nullptr;
    double seconds = std::strtod(text, &end);
    return *end == '\0' && std::isfinite(seconds) && seconds > 0 && seconds <= kLongestSeconds ? seconds
                                                                                              : kDefaultSeconds;
}

int RunWithin(double seconds, const std::function<int()>& command)
{
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]), close(out[1]);
        return -1;
    }
    std::fflush(nullptr);
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        kv::process::DieWithParent(parent);  // a killed interpreter leaves no reader behind
        RunChild(command, out[1], err[1]);
    }
    close(out[1]);
    close(err[1]);
    std::string output, errors;
    int status = 0;
    bool ended = pid > 0 && Collect(out[0], err[0], deadline, &output, &errors) && Reap(pid, deadline, &status);
    close(out[0]);
    close(err[0]);
    if (!ended && pid > 0)
        kill(pid, SIGKILL);  // it dies once the device lets go; nobody waits for that
    if (ended && WIFEXITED(status))
        Pass(stdout, output);
    Pass(stderr, errors);
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kv::cmd
