// The sandbox machine: disks that are image files and drives that are
// folders, described by <folder>/machine.ini (see the README). It is
// read afresh on every query, so every process sees the same machine.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/machine/backends.h"
#include "platform/machine/sandbox_ini.h"

namespace kv::machine {
namespace {

bool parseNumber(const std::string& text, int* out)
{
    if (text.empty() || text.size() > 6 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    *out = std::stoi(text);
    return true;
}

unsigned parseType(const std::string& text)
{
    static const std::map<std::string, unsigned> types = {
        {"removable", kRemovable}, {"fixed", kFixed},   {"remote", kRemote},
        {"ramdisk", kRamDisk},     {"cdrom", kCdRom},   {"unknown", kUnknown},
    };
    auto it = types.find(text);
    return it == types.end() ? kUnknown : it->second;
}

struct Config {
    const IniSection* system = nullptr;
    std::map<int, const IniSection*> disks;      // by number, first section wins
    std::map<char, const IniSection*> drives;    // by letter
};

class SandboxMachine : public Machine {
public:
    explicit SandboxMachine(std::string folder) : folder_(std::move(folder)) {}

    std::vector<Disk> disks() override
    {
        const auto sections = readIni(folder_ + "/machine.ini");
        std::vector<Disk> out;
        for (const auto& [number, section] : configure(sections).disks)
            out.push_back(makeDisk(number, *section));
        return out;
    }

    std::vector<Volume> volumes() override
    {
        const auto sections = readIni(folder_ + "/machine.ini");
        const Config config = configure(sections);
        std::vector<Volume> out;
        std::array<bool, 26> taken{};
        if (config.system) {
            out.push_back(systemVolume(*config.system, config));
            taken['C' - 'A'] = true;
        }
        for (const auto& [letter, section] : config.drives) {
            out.push_back(folderVolume(letter, *section));
            taken[letter - 'A'] = true;
        }
        for (const auto& [number, section] : config.disks)
            addDiskVolumes(makeDisk(number, *section), taken, &out);
        std::sort(out.begin(), out.end(),
                  [](const Volume& a, const Volume& b) { return a.letter < b.letter; });
        return out;
    }

    bool rereadPartitionTable(int) override { return true; }  // volumes are derived on each query
    bool mayWriteRaw(int, uint64_t, uint64_t, unsigned*) override { return true; }
    bool releaseVolumes(int, unsigned*) override { return true; }

    std::string currentDriveRoot() override
    {
        for (const IniSection& section : readIni(folder_ + "/machine.ini"))
            if (section.name == "system")
                return resolve(section.get("root", "."));
        return folder_;
    }

private:
    std::string resolve(const std::string& path) const
    {
        if (path.empty() || path[0] == '/')
            return path;
        return folder_ + "/" + path;
    }

    static Config configure(const std::vector<IniSection>& sections)
    {
        Config config;
        for (const IniSection& section : sections) {
            int number = 0;
            if (section.name == "system" && !config.system)
                config.system = &section;
            else if (section.name.rfind("disk ", 0) == 0 && parseNumber(section.name.substr(5), &number))
                config.disks.emplace(number, &section);
            else if (section.name.size() == 7 && section.name.rfind("drive ", 0) == 0 &&
                     std::isalpha(static_cast<unsigned char>(section.name[6])) && section.name[6] != 'c')
                config.drives.emplace(char(std::toupper(section.name[6])), &section);
        }
        return config;
    }

    Disk makeDisk(int number, const IniSection& section) const
    {
        Disk disk;
        disk.number = number;
        disk.device = resolve(section.get("image"));
        disk.removable = section.flag("removable", false);
        struct stat st {};
        const bool present = !disk.device.empty() && ::stat(disk.device.c_str(), &st) == 0 &&
                             S_ISREG(st.st_mode) && st.st_size > 0;
        disk.hasMedium = present && section.flag("medium", true);
        disk.sizeBytes = disk.hasMedium ? uint64_t(st.st_size) : 0;
        return disk;
    }

    Volume systemVolume(const IniSection& section, const Config& config) const
    {
        Volume volume;
        volume.letter = 'C';
        volume.driveType = kFixed;
        volume.root = resolve(section.get("root", "."));
        int device = config.disks.count(0) ? 0 : -1;
        parseNumber(section.get("device"), &device);
        volume.deviceNumber = device;
        return volume;
    }

    Volume folderVolume(char letter, const IniSection& section) const
    {
        Volume volume;
        volume.letter = letter;
        volume.driveType = parseType(section.get("type", "fixed"));
        volume.root = section.get("root").empty() ? "" : resolve(section.get("root"));
        volume.hasMedium = !volume.root.empty() && section.flag("medium", true);
        volume.readOnly = section.flag("readonly", volume.driveType == kCdRom);
        volume.opens = section.flag("opens", true);
        int device = -1;
        if (parseNumber(section.get("device"), &device))
            volume.deviceNumber = device;
        return volume;
    }

    static void addDiskVolumes(const Disk& disk, std::array<bool, 26>& taken, std::vector<Volume>* out)
    {
        if (!disk.hasMedium)
            return;
        for (const Partition& partition : readPartitions(disk.device, disk.sizeBytes)) {
            Volume volume;
            volume.letter = nextLetter(taken);
            if (!volume.letter)
                return;
            volume.driveType = disk.removable ? kRemovable : kFixed;
            volume.deviceNumber = disk.number;
            volume.onDisk = true;
            volume.offset = uint64_t(partition.entry.lbaStart) * mbr::kSectorSize;
            volume.length = uint64_t(partition.entry.sectorCount) * mbr::kSectorSize;
            volume.partitionType = partition.entry.type;
            volume.partitionNumber = partition.number;
            volume.device = disk.device;
            volume.deviceOffset = volume.offset;
            out->push_back(volume);
        }
    }

    std::string folder_;
};

}  // namespace

std::unique_ptr<Machine> makeSandboxMachine(const std::string& folder)
{
    return std::make_unique<SandboxMachine>(folder);
}

}  // namespace kv::machine
