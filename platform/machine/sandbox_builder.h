// Makes a sandbox machine folder for tests and the demo: machine.ini, the
// system drive's folder, sparse disk images and folder drives. Point
// KAVRINO_MACHINE at folder() (and call kv::machine::reset() in-process).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::machine {

class SandboxBuilder {
public:
    struct DiskSpec {
        int number = 1;
        uint64_t bytes = 64ull << 20;
        bool removable = true;
        bool fat32 = false;       // one FAT32 partition (type 0x0C) from sector 2048 to the end
        bool medium = true;
        std::string image;        // file name in the folder; empty: "diskN.img"
    };
    struct DriveSpec {
        char letter = 'R';
        std::string type = "fixed";  // removable | fixed | remote | ramdisk | cdrom | unknown
        std::string root;            // folder name in the machine folder; empty: no medium
        int device = -1;             // what its device-number query answers; -1: it fails
        bool opens = true;
    };

    // Creates `folder` (and its parents) when missing.
    explicit SandboxBuilder(std::string folder);

    // Drive C: as the folder `root` inside the machine folder.
    SandboxBuilder& system(const std::string& root = "c");
    SandboxBuilder& disk(const DiskSpec& spec);
    SandboxBuilder& drive(const DriveSpec& spec);
    // Shorthands for the specs above.
    SandboxBuilder& disk(int number, uint64_t bytes, bool removable, bool fat32 = false);
    SandboxBuilder& emptyReader(int number);  // a removable disk without medium
    SandboxBuilder& drive(char letter, const std::string& type, const std::string& root,
                          int device = -1, bool opens = true);

    // Creates the images and folders and writes machine.ini; false with
    // `error` set when something could not be made.
    bool write(std::string* error = nullptr);

    const std::string& folder() const { return folder_; }
    std::string imagePath(int disk) const;

private:
    std::string folder_;
    std::string systemRoot_;
    std::vector<DiskSpec> disks_;
    std::vector<DriveSpec> drives_;
};

// Runs a program with an argument vector (no shell), feeding `input` to its
// standard input; its output is discarded. Returns its exit status, -1 when it
// could not run.
int runProgram(const std::vector<std::string>& args, const std::string& input = "");

}  // namespace kv::machine
