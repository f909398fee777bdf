/*
 * Helpers behind the storage tests: they run external programs for their exit status and output,
 * drive the disk_writer helper as a second process, make temporary folders, and give direct byte
 * access to image files. TestDisk builds a sandbox image holding disk 1, then either makes that
 * sandbox current or attaches the image with losetup and finds its number on the host machine.
 * Each switch of machine sets or unsets the environment variables first and then calls
 * kv::machine::reset.
 */
#include "storage/storage_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/machine/machine.h"
#include "support/sandbox.h"

namespace kv::test {

Output capture(const std::vector<std::string>& args)
{
    RunResult result = Run(args, "", false);
    return {result.exitCode, result.out};
}

std::string diskWriterPath()
{
    // The helper is found through this program's own path, so the working directory does not
    // matter.
    const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    return (bin / "../test-support/disk_writer").string();
}

Output writeAsAnotherProgram(const std::string& diskPath, int sector, DWORD share)
{
    return capture({diskWriterPath(), diskPath, std::to_string(sector), std::to_string(share)});
}

// Both pipes are close-on-exec; dup2 onto 0 and 1 gives the child the two copies that survive
// execl.
bool AnotherProgramWriting::start(const std::string& diskPath, int sector)
{
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]), ::close(in[1]);
        return false;
    }
    // These are built before fork, so the child only calls dup2, execl and _exit.
    const std::string writer = diskWriterPath(), number = std::to_string(sector),
                      share = std::to_string(FILE_SHARE_READ | FILE_SHARE_WRITE);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::execl(writer.c_str(), writer.c_str(), diskPath.c_str(), number.c_str(), share.c_str(), "hold",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    char said[4] = {};
    // A failed fork gives -1. Otherwise this waits for the helper's reply, and anything but "ok\n"
    // means false; "write 32\n", for one, is read as "wri".
    const ssize_t got = pid_ > 0 ? ::read(out[0], said, 3) : -1;
    ::close(out[0]);
    return got == 3 && std::string(said) == "ok\n";
}

// The input closes before waitpid, since the helper holds the disk until its input ends.
AnotherProgramWriting::~AnotherProgramWriting()
{
    if (input_ >= 0)
        ::close(input_);  // its input ends: it lets go of the disk
    if (pid_ > 0)
        ::waitpid(pid_, nullptr, 0);
}

std::string makeTempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kavrino-storage-XXXXXX").string();
    // On failure the empty string comes back, which removeTree ignores.
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

void removeTree(const std::string& path)
{
    std::error_code ignored;
    if (!path.empty())
        std::filesystem::remove_all(path, ignored);
}

std::vector<uint8_t> readBytes(const std::string& path, uint64_t offset, size_t count)
{
    std::vector<uint8_t> bytes(count);
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(count));
    // A short file gives a shorter vector, and an empty one when offset is past its end.
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

void writeBytes(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes)
{
    // In-and-out mode keeps the image from being truncated; a missing file is not created.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(std::streamoff(offset));
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool sameFiles(const std::string& a, const std::string& b)
{
    return capture({"cmp", "-s", a, b}).status == 0;
}

void useSandbox(const std::string& folder)
{
    ::setenv("KAVRINO_MACHINE", folder.c_str(), 1);
    kv::machine::reset();
}

std::string targetName(const testing::TestParamInfo<Target>& info)
{
    return info.param == Target::Sandbox ? "Sandbox" : "Loop";
}

// The loop device is detached while the lock is still held.
TestDisk::~TestDisk()
{
    detach();
    if (lockFd_ >= 0)
        ::close(lockFd_);
    ::unsetenv("KAVRINO_MACHINE");
    ::unsetenv("KAVRINO_HOST_STATE");
    kv::machine::reset();
    removeTree(folder_);
}

bool TestDisk::make(Target target, uint64_t bytes, bool fat32, std::string* why)
{
    folder_ = makeTempDir();
    kv::machine::SandboxBuilder builder(folder_);
    builder.system().disk(1, bytes, true, fat32);
    std::string error;
    if (!builder.write(&error)) {
        *why = error;
        return false;
    }
    image_ = builder.imagePath(1);
    if (target == Target::Sandbox) {
        useSandbox(folder_);
        number_ = 1;
        return true;
    }
    if (::access("/dev/loop-control", R_OK | W_OK) != 0) {
        *why = "no usable /dev/loop-control";
        return false;
    }
    // Loop tests take turns, so that no test of ours finds another's loop
    // device among the host's disks.
    lockFd_ = ::open("/tmp/kavrino-loop-tests.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    // This blocks until another test's TestDisk closes its lock fd; if the file cannot be opened,
    // the test runs unlocked.
    if (lockFd_ >= 0)
        ::flock(lockFd_, LOCK_EX);
    Output attached = capture({"losetup", "--find", "--show", image_});
    if (attached.status != 0 || attached.text.empty()) {
        *why = "losetup cannot attach a loop device here";
        return false;
    }
    loop_ = attached.text.substr(0, attached.text.find('\n'));
    // Disk numbers of this test's own, shared with the processes it starts.
    ::setenv("KAVRINO_HOST_STATE", (folder_ + "/host-state").c_str(), 1);
    ::unsetenv("KAVRINO_MACHINE");
    // With KAVRINO_MACHINE gone, current() below is the host machine.
    kv::machine::reset();
    for (const kv::machine::Disk& disk : kv::machine::current().disks())
        if (disk.device == loop_)
            number_ = disk.number;
    // number_ is still -1 when no host disk matched, and the loop device stays attached until the
    // destructor.
    if (number_ < 1) {
        *why = "the host machine does not list " + loop_;
        return false;
    }
    return true;
}

void TestDisk::detach()
{
    if (!loop_.empty())
        capture({"losetup", "-d", loop_});
    // Clearing the name makes a later call do nothing, such as the destructor's call after a
    // test's own detach.
    loop_.clear();
}

ExtraLoop::~ExtraLoop() { detach(); }

bool ExtraLoop::attach(const std::string& image, const std::string& name)
{
    if (!name.empty()) {
        if (capture({"losetup", name, image}).status != 0)
            return false;
        device_ = name;
        return true;
    }
    const Output attached = capture({"losetup", "--find", "--show", image});
    if (attached.status != 0 || attached.text.empty())
        return false;
    device_ = attached.text.substr(0, attached.text.find('\n'));
    return true;
}

void ExtraLoop::detach()
{
    if (!device_.empty())
        capture({"losetup", "-d", device_});
    device_.clear();
}

}  // namespace kv::test
