// A sandbox machine in a temporary folder for one test: machine.ini written
// from the test's own text, sparse image files, and KAVRINO_MACHINE pointing
// at it while the object lives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::test {

class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // Writes machine.ini and makes the machine current.
    void describe(const std::string& machineIni);
    // A sparse image file of `bytes` bytes.
    std::string image(const std::string& name, uint64_t bytes);
    // Partitions an image with sfdisk; `script` is sfdisk's input.
    void partition(const std::string& name, const std::string& script);
    // Makes a file system of `type` (fat32, fat16, exfat, ntfs, ext4) with
    // `label` in `sectors` 512-byte sectors of image `name` from sector `start` on.
    void format(const std::string& name, uint64_t start, uint64_t sectors, const std::string& type,
                const std::string& label);
    // Makes a folder inside the sandbox (a drive's root).
    std::string folder(const std::string& name);

private:
    std::string dir_;
};

// Runs a program with an argument vector; returns its exit code and its
// standard output, followed by its standard error unless that is dropped,
// and its wall time.
struct RunResult {
    int exitCode;
    std::string out;
    double seconds = 0;
};
RunResult Run(const std::vector<std::string>& argv, const std::string& input = "",
              bool withStderr = true);

std::string ReadBytes(const std::string& path, uint64_t offset, size_t length);
std::string ReadFile(const std::string& path);  // the whole file; empty when missing
void WriteBytes(const std::string& path, uint64_t offset, const std::string& bytes);

}  // namespace kv::test
