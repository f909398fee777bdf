#include "platform/machine/host_sysfs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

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

uint64_t readNumber(const fs::path& path)
{
    try {
        return std::stoull(readLine(path));
    } catch (...) {
        return 0;
    }
}

bool offered(const std::string& name, const fs::path& dir)
{
    static const std::regex disk(R"((sd[a-z]+|vd[a-z]+|hd[a-z]+|xvd[a-z]+|nvme\d+n\d+|mmcblk\d+))");
    static const std::regex loop(R"(loop\d+)");
    if (std::regex_match(name, disk))
        return true;
    return std::regex_match(name, loop) && !readLine(dir / "loop" / "backing_file").empty();
}

bool isRemovable(const std::string& name, const fs::path& dir)
{
    if (readNumber(dir / "removable") == 1 || name.rfind("mmcblk", 0) == 0)
        return true;
    std::error_code ec;
    const std::string real = fs::canonical(dir, ec).string();
    return real.find("/usb") != std::string::npos;
}

std::vector<BlockPartition> partitionsOf(const std::string& disk, const fs::path& dir)
{
    std::vector<BlockPartition> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(disk, 0) != 0 || !fs::exists(entry.path() / "partition"))
            continue;
        BlockPartition part;
        part.name = name;
        part.number = int(readNumber(entry.path() / "partition"));
        part.start = readNumber(entry.path() / "start");
        part.sectors = readNumber(entry.path() / "size");
        part.devnum = readLine(entry.path() / "dev");
        found.push_back(part);
    }
    std::sort(found.begin(), found.end(),
              [](const BlockPartition& a, const BlockPartition& b) { return a.number < b.number; });
    return found;
}

// "loop10" after "loop9": the letters, then the digits as a number.
bool nameOrder(const BlockDisk& a, const BlockDisk& b)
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

// Mount points escape blanks and backslashes as octal.
std::string unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            out += char(std::stoi(text.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::vector<BlockDisk> scanBlockDevices(const std::string& sysBlock)
{
    std::vector<BlockDisk> disks;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(sysBlock, ec)) {
        const std::string name = entry.path().filename().string();
        const bool optical = std::regex_match(name, std::regex(R"(sr\d+)"));
        if (!optical && !offered(name, entry.path()))
            continue;
        BlockDisk disk;
        disk.name = name;
        disk.node = "/dev/" + name;
        disk.devnum = readLine(entry.path() / "dev");
        disk.optical = optical;
        disk.removable = optical || isRemovable(name, entry.path());
        disk.sizeBytes = readNumber(entry.path() / "size") * 512;
        const uint64_t logical = readNumber(entry.path() / "queue" / "logical_block_size");
        disk.sectorSize = logical ? uint32_t(logical) : 512;
        disk.partitions = partitionsOf(name, entry.path());
        disks.push_back(disk);
    }
    std::sort(disks.begin(), disks.end(), nameOrder);
    return disks;
}

std::vector<Mount> readMounts(const std::string& mountinfo)
{
    std::vector<Mount> mounts;
    std::ifstream in(mountinfo);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, devnum, root, point;
        if (fields >> id >> parent >> devnum >> root >> point)
            mounts.push_back({devnum, unescape(point)});
    }
    return mounts;
}

std::string rootDevnum(const std::vector<Mount>& mounts)
{
    std::string devnum;
    for (const Mount& mount : mounts)
        if (mount.point == "/")
            devnum = mount.devnum;  // the last mount on "/" is the one in effect
    return devnum;
}

}  // namespace kv::machine::host
