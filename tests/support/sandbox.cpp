/*
 * Builds a test machine in a temporary folder: image files, partition tables and file systems,
 * made by running sfdisk, mkfs tools and dd through Run, which spawns a program with posix_spawnp
 * and pipes for its standard input and output. describe writes machine.ini, sets KAVRINO_MACHINE
 * to the folder and resets kv::machine; the destructor unsets the variable and resets again before
 * it removes the folder. The byte helpers read and write image files at offsets for checks.
 */
#include "support/sandbox.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/machine/machine.h"

// Passed to posix_spawnp, so each child gets the current environment, KAVRINO_MACHINE included.
extern char** environ;

namespace kv::test {

Sandbox::Sandbox()
{
    // mkdtemp replaces the X's in place, so templ then holds the created folder's path.
    char templ[] = "/tmp/kavrino-test-XXXXXX";
    if (mkdtemp(templ) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    dir_ = templ;
}

Sandbox::~Sandbox()
{
    unsetenv("KAVRINO_MACHINE");
    kv::machine::reset();
    // The error_code overload keeps remove_all from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void Sandbox::describe(const std::string& machineIni)
{
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the reset.
    std::ofstream(path("machine.ini")) << machineIni;
    setenv("KAVRINO_MACHINE", dir_.c_str(), 1);
    kv::machine::reset();
}

std::string Sandbox::image(const std::string& name, uint64_t bytes)
{
    std::string file = path(name);
    // Creating the stream truncates any existing file to empty; resize_file then extends it, and
    // the added bytes read as zeros.
    std::ofstream(file).close();
    std::filesystem::resize_file(file, bytes);
    return file;
}

void Sandbox::partition(const std::string& name, const std::string& script)
{
    // The script reaches sfdisk on its standard input; sfdisk's output, errors included, goes into
    // the exception text.
    RunResult r = Run({"sfdisk", "-q", path(name)}, script);
    if (r.exitCode != 0)
        throw std::runtime_error("sfdisk failed: " + r.out);
}

void Sandbox::format(const std::string& name, uint64_t start, uint64_t sectors, const std::string& type,
                     const std::string& label)
{
    // Made in a file of its own (not every mkfs writes at an offset), then
    // copied into place.
    const std::string volume = path(name + ".volume");
    // For example, 2048 sectors make a 1048576-byte volume file.
    image(name + ".volume", sectors * 512);
    std::vector<std::string> mkfs;
    // substr(3) turns "fat32" into "32" and "fat16" into "16" for -F; -s 1 asks for one sector per
    // cluster.
    if (type == "fat32" || type == "fat16")
        mkfs = {"mkfs.fat", "-F", type.substr(3), "-s", "1", "-n", label, volume};
    else if (type == "exfat")
        mkfs = {"mkfs.exfat", "-L", label, volume};
    else if (type == "ntfs")
        mkfs = {"mkntfs", "-q", "-F", "-f", "-L", label, volume};
    else if (type == "ext4")
        mkfs = {"mkfs.ext4", "-q", "-F", "-L", label, volume};
    else
        throw std::runtime_error("no such file system: " + type);
    RunResult r = Run(mkfs);
    // seek counts 512-byte blocks, so the volume lands at sector start; notrunc keeps the rest of
    // the image and sparse skips zero blocks. dd runs only if mkfs succeeded.
    if (r.exitCode == 0)
        r = Run({"dd", "if=" + volume, "of=" + path(name), "bs=512", "seek=" + std::to_string(start), "conv=notrunc,sparse",
                 "status=none"});
    // The volume file is removed whether mkfs or dd failed or not, before any throw.
    std::filesystem::remove(volume);
    if (r.exitCode != 0)
        throw std::runtime_error(mkfs[0] + " failed: " + r.out);
}

std::string Sandbox::folder(const std::string& name)
{
    std::filesystem::create_directories(path(name));
    return path(name);
}

RunResult Run(const std::vector<std::string>& argv, const std::string& input, bool withStderr)
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads in[0] and writes out[1]; its copies of the parent's pipe ends are closed so
    // EOF reaches each side.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (withStderr)
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends, so read below returns 0 once the child and anything it
    // started have closed stdout.
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        // 127 marks a program that could not be started.
        return {127, "cannot start " + argv[0]};
    }
    // All input is written before any output is read, and closing in[1] gives the child end of
    // input.
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0)
        perror("write");
    close(in[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // 128 stands for a child that did not exit normally, for example one killed by a signal.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128, text, took.count()};
}

std::string ReadBytes(const std::string& path, uint64_t offset, size_t length)
{
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(length, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(length));
    // Shorter than length when the file ends early; empty for a missing file, since the read then
    // gets nothing.
    bytes.resize(static_cast<size_t>(file.gcount()));
    return bytes;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, uint64_t offset, const std::string& bytes)
{
    // in|out opens an existing file without truncating it; a missing file is not created and
    // nothing is written.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kv::test
