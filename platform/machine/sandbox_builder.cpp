/*
 * Builds a sandbox machine folder for tests. Chained calls record a system root, disks and drives;
 * write() then creates each disk's sparse image, optionally partitioned with sfdisk and formatted
 * FAT32 with mkfs.fat, along with any folders, and writes machine.ini describing them all.
 * runProgram runs an external tool with given standard input and waits for it.
 */
#include "platform/machine/sandbox_builder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "platform/process/run.h"

namespace kv::machine {
namespace {

// At 512-byte sectors this puts the partition at 1 MiB.
constexpr uint64_t kPartitionStart = 2048;  // sectors

std::string imageName(const SandboxBuilder::DiskSpec& spec)
{
    // Without a given name, disk 2 becomes "disk2.img".
    return spec.image.empty() ? "disk" + std::to_string(spec.number) + ".img" : spec.image;
}

bool makeSparse(const std::string& path, uint64_t bytes)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // Extending with ftruncate writes no data, so the image takes little space where the file
    // system keeps holes; O_TRUNC drops any earlier contents.
    const bool ok = ::ftruncate(fd, off_t(bytes)) == 0;
    ::close(fd);
    return ok;
}

bool makeFat32(const std::string& image, uint64_t bytes)
{
    // The partition fills the image after its start: 64 MiB is 131072 sectors, leaving 129024.
    const uint64_t sectors = bytes / 512 - kPartitionStart;
    const std::string table = "label: dos\nstart=" + std::to_string(kPartitionStart) + ", size=" +
                              std::to_string(sectors) + ", type=c, bootable\n";
    // The image is a plain file, so sfdisk is told not to make the kernel re-read it.
    if (runProgram({"sfdisk", "--no-reread", "--no-tell-kernel", "-q", image}, table) != 0)
        return false;
    // mkfs.fat takes the offset in sectors but the size in 1 KiB blocks, hence sectors / 2: 129024
    // sectors give 64512 blocks.
    return runProgram({"mkfs.fat", "-F", "32", "-n", "KAVRINO", "--offset",
                       std::to_string(kPartitionStart), image, std::to_string(sectors / 2)}) == 0;
}

}  // namespace

// Errors are ignored here; a missing folder surfaces when write() creates files in it.
SandboxBuilder::SandboxBuilder(std::string folder) : folder_(std::move(folder))
{
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
}

SandboxBuilder& SandboxBuilder::system(const std::string& root)
{
    systemRoot_ = root;
    return *this;
}

SandboxBuilder& SandboxBuilder::disk(const DiskSpec& spec)
{
    disks_.push_back(spec);
    return *this;
}

SandboxBuilder& SandboxBuilder::drive(const DriveSpec& spec)
{
    drives_.push_back(spec);
    return *this;
}

SandboxBuilder& SandboxBuilder::disk(int number, uint64_t bytes, bool removable, bool fat32)
{
    DiskSpec spec;
    spec.number = number;
    spec.bytes = bytes;
    spec.removable = removable;
    spec.fat32 = fat32;
    return disk(spec);
}

SandboxBuilder& SandboxBuilder::emptyReader(int number)
{
    DiskSpec spec;
    spec.number = number;
    // A 1 MiB image that machine.ini marks as having no medium.
    spec.bytes = 1 << 20;
    spec.medium = false;
    return disk(spec);
}

SandboxBuilder& SandboxBuilder::drive(char letter, const std::string& type, const std::string& root,
                                      int device, bool opens)
{
    DriveSpec spec;
    spec.letter = letter;
    spec.type = type;
    spec.root = root;
    spec.device = device;
    spec.opens = opens;
    return drive(spec);
}

std::string SandboxBuilder::imagePath(int disk) const
{
    for (const DiskSpec& spec : disks_)
        if (spec.number == disk)
            return folder_ + "/" + imageName(spec);
    // Empty when no disk has that number.
    return {};
}

bool SandboxBuilder::write(std::string* error)
{
    auto fail = [error](const std::string& what) {
        if (error)
            *error = what;
        return false;
    };
    std::error_code ec;
    // Stream errors accumulate and are only checked after close; folder-creation errors in `ec`
    // are not checked at all.
    std::ofstream ini(folder_ + "/machine.ini", std::ios::trunc);
    ini << "; sandbox machine\n";
    if (!systemRoot_.empty()) {
        std::filesystem::create_directories(folder_ + "/" + systemRoot_, ec);
        ini << "[system]\nroot = " << systemRoot_ << "\n";
    }
    for (const DiskSpec& spec : disks_) {
        const std::string image = folder_ + "/" + imageName(spec);
        // Images are made before their section is written, so a failure leaves machine.ini partly
        // written.
        if (!makeSparse(image, spec.bytes))
            return fail("cannot create " + image);
        if (spec.fat32 && !makeFat32(image, spec.bytes))
            return fail("cannot partition and format " + image);
        // The image is named relative to the folder, the same name the file was created under.
        ini << "[disk " << spec.number << "]\nimage = " << imageName(spec)
            << "\nremovable = " << (spec.removable ? "yes" : "no") << "\n";
        if (!spec.medium)
            ini << "medium = no\n";
    }
    for (const DriveSpec& spec : drives_) {
        ini << "[drive " << spec.letter << "]\ntype = " << spec.type << "\n";
        if (!spec.root.empty()) {
            std::filesystem::create_directories(folder_ + "/" + spec.root, ec);
            ini << "root = " << spec.root << "\n";
        }
        // A negative device writes no device line.
        if (spec.device >= 0)
            ini << "device = " << spec.device << "\n";
        if (!spec.opens)
            ini << "opens = no\n";
    }
    ini.close();
    // The stream state after close also reports a failure to flush.
    return ini ? true : fail("cannot write machine.ini");
}

int runProgram(const std::vector<std::string>& args, const std::string& input)
{
    // -1 for no arguments, or a failed pipe or fork; otherwise whatever process::WaitForExit
    // reports.
    if (args.empty())
        return -1;
    int pipeFds[2];
    // O_CLOEXEC keeps the pipe ends from leaking into the program; dup2 clears the flag on the
    // copy made standard input.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[0], STDIN_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[0]);
    // The read end is closed before checking fork failure, so it is released in either case.
    if (pid < 0) {
        ::close(pipeFds[1]);
        return -1;
    }
    // A child that exits early must not kill us with SIGPIPE.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    // Loops over partial writes and stops at the first failure, such as EPIPE once the child has
    // exited.
    for (size_t done = 0; done < input.size();) {
        const ssize_t n = ::write(pipeFds[1], input.data() + done, input.size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(pipeFds[1]);
    ::sigaction(SIGPIPE, &previous, nullptr);
    // The write end was closed above, so a child reading to its end sees end of input and can exit
    // before this wait.
    return process::WaitForExit(pid);
}

}  // namespace kv::machine
