#include "platform/process/child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

extern char** environ;

namespace kv::process {
namespace {

// The thread that forks every child: it never ends before the program does,
// so a child's death signal fires only when the program goes.
class Forker {
public:
    static Forker& instance() {
        static Forker* forker = new Forker;  // never destroyed: its thread runs until exit
        return *forker;
    }

    // Runs `work` on the forking thread and waits for it; one caller at a time.
    void run(const std::function<void()>& work) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return work_ == nullptr; });
        work_ = &work;
        done_ = false;
        changed_.notify_all();
        changed_.wait(lock, [this] { return done_; });
        work_ = nullptr;
        changed_.notify_all();
    }

private:
    Forker() {
        std::thread([this] { loop(); }).detach();
    }

    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return work_ != nullptr && !done_; });
            (*work_)();
            done_ = true;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void()>* work_ = nullptr;
    bool done_ = false;
};

// In the child: tells the parent why it could not run, then ends.
[[noreturn]] void failChild(int report, int error) {
    while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

[[noreturn]] void runChild(pid_t parent, int report, const char* program, char* const* argv,
                           const char* directory, bool quiet) {
    DieWithParent(parent);
    if (quiet) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0) failChild(report, errno);
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            if (::dup2(null, fd) < 0) failChild(report, errno);
        if (null > STDERR_FILENO) ::close(null);
    }
    if (*directory && ::chdir(directory) != 0) failChild(report, errno);
    ::execve(program, argv, environ);
    failChild(report, errno);
}

}  // namespace

void DieWithParent(pid_t parent) noexcept {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

pid_t StartChild(const std::string& program, const std::vector<std::string>& argv, const ChildSetup& setup,
                 int* error) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The child writes its errno here when it cannot run; exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        *error = errno;
        return -1;
    }
    pid_t pid = -1;
    int forkError = 0;
    Forker::instance().run([&] {
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0)
            runChild(parent, report[1], program.c_str(), args.data(), setup.directory.c_str(), setup.quiet);
        forkError = errno;
    });
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        *error = forkError;
        return -1;
    }
    int childError = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n <= 0) return pid;  // exec closed the pipe: the program runs
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    *error = childError;
    return -1;
}

}  // namespace kv::process
