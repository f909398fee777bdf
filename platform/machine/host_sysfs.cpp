#include "platform/machine/host_sysfs.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>

namespace kv::machine::host {
namespace fs = std::filesystem;
namespace {

std::string readLine(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// A decimal number alone on its line; none when the file is missing or says
// anything else, so that a value the kernel did not write is never guessed.
std::optional<uint64_t> readNumber(const fs::path& path)
{
    std::string text = readLine(path);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        if (value > (UINT64_MAX - uint64_t(c - '0')) / 10)
            return std::nullopt;
        value = value * 10 + uint64_t(c - '0');
    }
    return value;
}

std::vector<std::string> entryNames(const fs::path& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool present(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

// A card could be in it: removable media, an SD card in a built-in reader
// (an eMMC soldered to the board is a fixed disk), or a disk attached
// through USB. What cannot be read counts as fixed.
bool isRemovable(const fs::path& dir)
{
    if (readNumber(dir / "removable") == 1u || readLine(dir / "device" / "type") == "SD")
        return true;
    // Attached through USB: a USB bus ("usb2") on the device's sysfs path.
    static const std::regex usbBus(R"(/usb\d+/)");
    std::error_code ec;
    return std::regex_search(fs::canonical(dir, ec).string(), usbBus);
}

std::vector<BlockPartition> partitionsOf(const std::string& disk, const fs::path& dir)
{
    std::vector<BlockPartition> found;
    for (const std::string& name : entryNames(dir)) {
        const fs::path entry = dir / name;
        if (name.rfind(disk, 0) != 0 || !present(entry / "partition"))
            continue;
        const auto number = readNumber(entry / "partition");
        const auto start = readNumber(entry / "start");
        const auto sectors = readNumber(entry / "size");
        BlockPartition part;
        part.name = name;
        part.number = number && *number < 1000 ? int(*number) : 0;
        part.placed = start && sectors && *start <= UINT64_MAX / 512 - *sectors;
        part.start = part.placed ? *start : 0;
        part.sectors = part.placed ? *sectors : 0;
        part.devnum = readLine(entry / "dev");
        found.push_back(part);
    }
    std::sort(found.begin(), found.end(),
              [](const BlockPartition& a, const BlockPartition& b) { return a.number < b.number; });
    return found;
}

// The letters, then the digits as a number.
bool nameOrder(const BlockDevice& a, const BlockDevice& b)
{
    auto split = [](const std::string& s) {
        size_t i = s.size();
        while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1])))
            --i;
        const std::string digits = s.substr(i);
        return std::make_tuple(s.substr(0, i), digits.size(), digits);
    };
    return split(a.name) < split(b.name);
}

// The block device a loop device is over, as the loop driver tells it.
// (One that clears itself on its last close is held by whoever keeps it, so
// looking does not detach it.)
std::string loopBackingDevice(const std::string& node)
{
    const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    loop_info64 info {};
    const bool told = ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
    ::close(fd);
    if (!told || info.lo_rdevice == 0)
        return {};  // over a regular file
    const dev_t rdev = dev_t(info.lo_rdevice);
    return std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev));
}

BlockDevice readDevice(const std::string& name, const fs::path& dir, const std::string& devRoot)
{
    static const std::regex optical(R"(sr\d+)");
    BlockDevice d;
    d.name = name;
    d.devRoot = devRoot;
    d.node = devRoot + "/" + name;
    d.devnum = readLine(dir / "dev");
    d.diskseq = readNumber(dir / "diskseq").value_or(0);
    d.optical = std::regex_match(name, optical);
    d.removable = d.optical || isRemovable(dir);
    d.readOnly = readNumber(dir / "ro") != 0u;  // what cannot be read is not written
    d.sizeBytes = std::min<uint64_t>(readNumber(dir / "size").value_or(0), UINT64_MAX / 1024) * 512;
    const uint64_t logical = readNumber(dir / "queue" / "logical_block_size").value_or(0);
    d.sectorSize = logical >= 512 && logical <= 65536 ? uint32_t(logical) : 512;
    d.loopBacking = readLine(dir / "loop" / "backing_file");
    d.loopOffset = readNumber(dir / "loop" / "offset");
    if (!d.loopBacking.empty())
        d.loopDevice = loopBackingDevice(d.node);
    d.backingDev = readLine(dir / "backing_dev");
    if (d.backingDev == "none")
        d.backingDev.clear();
    d.mapperName = readLine(dir / "dm" / "name");
    d.serial = readLine(dir / "device" / "wwid");
    if (d.serial.empty())
        d.serial = readLine(dir / "device" / "serial");
    d.slaves = entryNames(dir / "slaves");
    d.partitions = partitionsOf(name, dir);
    return d;
}

}  // namespace

bool BlockDevice::isCandidate() const
{
    static const std::regex disk(R"((sd[a-z]+|vd[a-z]+|hd[a-z]+|xvd[a-z]+|nvme\d+n\d+|mmcblk\d+))");
    static const std::regex loop(R"(loop\d+)");
    if (std::regex_match(name, disk))
        return true;
    return std::regex_match(name, loop) && !loopBacking.empty() && !readOnly;
}

std::string BlockDevice::identity() const
{
    std::string id = devnum + " " + (diskseq ? "seq " + std::to_string(diskseq)
                                              : loopBacking.empty() ? "serial " + serial
                                                                    : "file " + loopBacking);
    std::replace(id.begin(), id.end(), '\n', '?');
    return id;
}

std::vector<BlockDevice> scanBlockDevices(const std::string& sysRoot, const std::string& devRoot)
{
    std::vector<BlockDevice> devices;
    const fs::path block = fs::path(sysRoot) / "block";
    for (const std::string& name : entryNames(block))
        devices.push_back(readDevice(name, block / name, devRoot));
    std::sort(devices.begin(), devices.end(), nameOrder);
    return devices;
}

std::vector<std::vector<std::string>> btrfsMembers(const std::string& sysRoot)
{
    std::vector<std::vector<std::string>> out;
    const fs::path btrfs = fs::path(sysRoot) / "fs" / "btrfs";
    for (const std::string& uuid : entryNames(btrfs)) {
        std::vector<std::string> members = entryNames(btrfs / uuid / "devices");
        if (!members.empty())
            out.push_back(members);
    }
    return out;
}

}  // namespace kv::machine::host
