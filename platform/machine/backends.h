// The two machines behind machine.h and what they share. Private to
// platform/machine.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/machine/machine.h"
#include "platform/mbr/mbr.h"

namespace kv::machine {

std::unique_ptr<Machine> makeSandboxMachine(const std::string& folder);
// Where the host machine looks. The defaults are the running system's;
// tests point them at fixture trees and a state folder of their own.
struct HostFiles {
    std::string sysRoot = "/sys";
    std::string mountinfo = "/proc/self/mountinfo";
    std::string swaps = "/proc/swaps";
    std::string devRoot = "/dev";  // where the device nodes are
    std::string fstab = "/etc/fstab";
    std::string cmdline = "/proc/cmdline";
    std::string stateFolder;  // empty: $KAVRINO_HOST_STATE, else /run/kavrino
};
std::unique_ptr<Machine> makeHostMachine(const HostFiles& files = {});

// The MBR entries of a device (image file or block device) that name
// volumes, with their 1-based entry numbers; none when sector 0 is not an MBR.
struct Partition {
    int number = 0;
    mbr::Entry entry;
};
std::vector<Partition> readPartitions(const std::string& device, uint64_t deviceBytes);

// The volume of MBR entry `p` on a disk whose bytes are `device`: its byte
// range, type and entry number; drive type as the disk's removability says.
Volume partitionVolume(const Partition& p, const std::string& device, bool removable);

// Fills in what an open of each disk's and volume's device would be
// refused with for want of rights, once per device of a new reading, so
// that every handle does not ask the file system again.
void noteAccess(Reading& reading);

// Next free drive letter from `from` on, skipping letters marked taken.
char nextLetter(std::array<bool, 26>& taken, char from = 'D');

}  // namespace kv::machine
