// Disks that are image files and drives that are folders, described by
// <folder>/machine.ini.
#include "platform/machine/sandbox_layout.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "platform/machine/backends.h"
#include "platform/machine/sandbox_ini.h"

namespace kv::machine {
namespace {

// Letters and digits of machine.ini are ASCII whatever the locale says.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLowerLetter(char c) { return c >= 'a' && c <= 'z'; }

// Accepts only one to six ASCII digits, so std::stoi can neither throw nor overflow, and on
// failure `*out` keeps its value. For example, "007" gives 7, while "-1", "1 " and "1234567" are
// rejected.
bool parseNumber(const std::string& text, int* out)
{
    if (text.empty() || text.size() > 6 || !std::all_of(text.begin(), text.end(), isDigit))
        return false;
    *out = std::stoi(text);
    return true;
}

// Values keep the case they were written in, so only the lower-case names match. "Fixed", an empty
// value or any other word becomes kUnknown.
unsigned parseType(const std::string& text)
{
    static const std::map<std::string, unsigned> types = {
        {"removable", kRemovable}, {"fixed", kFixed},   {"remote", kRemote},
        {"ramdisk", kRamDisk},     {"cdrom", kCdRom},   {"unknown", kUnknown},
    };
    auto it = types.find(text);
    return it == types.end() ? kUnknown : it->second;
}

// The pointers point into the vector of sections that was passed to configure(), so a Config is
// valid only while that vector lives. In read() that vector lives until read() returns.
struct Config {
    const IniSection* system = nullptr;
    std::map<int, const IniSection*> disks;      // by number, first section wins
    // emplace keeps the first entry for a key, so here too the first section for a letter wins.
    std::map<char, const IniSection*> drives;    // by letter
};

// Section names are lower case already: "drive r" is drive R:.
Config configure(const std::vector<IniSection>& sections)
{
    Config config;
    for (const IniSection& section : sections) {
        int number = 0;
        if (section.name == "system" && !config.system)
            config.system = &section;
        else if (section.name.rfind("disk ", 0) == 0 && parseNumber(section.name.substr(5), &number))
            config.disks.emplace(number, &section);
        else if (section.name.size() == 7 && section.name.rfind("drive ", 0) == 0 &&
                 isLowerLetter(section.name[6]) && section.name[6] != 'c')
            config.drives.emplace(char(section.name[6] - 'a' + 'A'), &section);
    }
    return config;
}

class Reader {
public:
    Reader(std::string folder, SandboxWatch& watch) : folder_(std::move(folder)), watch_(watch) {}

    // Disks are built first. Letters used by the system section and the drive sections are marked
    // taken before the disk partitions claim free ones. The sort then restores letter order.
    SandboxLayout read()
    {
        const std::string ini = folder_ + "/machine.ini";
        // The file is added to the watch before it is read, so a write during the read still
        // counts as a change.
        watch_.add(ini);
        SandboxLayout layout;
        const auto sections = readIni(ini, &layout.problem);
        // When readIni fails it returns no sections, so the layout ends with no disks or volumes
        // and driveRoot is the machine folder.
        if (!layout.problem.empty())
            layout.problem = ini + " " + layout.problem;
        const Config config = configure(sections);
        for (const auto& [number, section] : config.disks)
            layout.disks.push_back(makeDisk(number, *section));
        // Indexed by letter - 'A'.
        std::array<bool, 26> taken{};
        if (config.system) {
            layout.volumes.push_back(systemVolume(*config.system, config));
            taken['C' - 'A'] = true;
        }
        for (const auto& [letter, section] : config.drives) {
            layout.volumes.push_back(folderVolume(letter, *section));
            taken[letter - 'A'] = true;
        }
        // config.disks is a map ordered by number, so partitions take letters disk by disk in
        // number order, then in partition order.
        for (const Disk& disk : layout.disks)
            addDiskVolumes(disk, taken, &layout.volumes);
        std::sort(layout.volumes.begin(), layout.volumes.end(),
                  [](const Volume& a, const Volume& b) { return a.letter < b.letter; });
        layout.driveRoot = config.system ? resolve(config.system->get("root", ".")) : folder_;
        return layout;
    }

private:
    // Relative paths are taken inside the machine folder: "c" becomes folder_ + "/c". An empty
    // path stays empty, which keeps a missing image key empty.
    std::string resolve(const std::string& path) const
    {
        if (path.empty() || path[0] == '/')
            return path;
        return folder_ + "/" + path;
    }

    Disk makeDisk(int number, const IniSection& section) const
    {
        Disk disk;
        disk.number = number;
        disk.device = resolve(section.get("image"));
        disk.removable = section.flag("removable", false);
        if (!disk.device.empty())
            watch_.add(disk.device);
        struct stat st {};
        // A disk has a medium only when its image is a regular file larger than zero bytes. A
        // missing or empty image leaves sizeBytes at 0.
        const bool present = !disk.device.empty() && ::stat(disk.device.c_str(), &st) == 0 &&
                             S_ISREG(st.st_mode) && st.st_size > 0;
        disk.hasMedium = present && section.flag("medium", true);
        if (disk.hasMedium && !imageFileOf(disk.device, &disk.image))
            disk.hasMedium = false;  // gone since it was looked at
        disk.sizeBytes = disk.hasMedium ? uint64_t(st.st_size) : 0;
        return disk;
    }

    Volume systemVolume(const IniSection& section, const Config& config) const
    {
        Volume volume;
        volume.letter = 'C';
        volume.driveType = kFixed;
        volume.root = resolve(section.get("root", "."));
        // The default device is 0 when a [disk 0] section exists, otherwise -1. A parsable
        // "device" key overrides it, and an unparsable one leaves the default in place.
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
        // Without a root the drive has no medium, whatever its "medium" key says.
        volume.root = section.get("root").empty() ? "" : resolve(section.get("root"));
        volume.hasMedium = !volume.root.empty() && section.flag("medium", true);
        // readonly defaults to true only for cdrom drives.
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
            Volume volume = partitionVolume(partition, disk.device, disk.removable);
            // When nextLetter gives 0, the remaining partitions of this disk get no volume.
            volume.letter = nextLetter(taken);
            if (!volume.letter)
                return;
            volume.deviceNumber = disk.number;
            volume.image = disk.image;
            out->push_back(volume);
        }
    }

    std::string folder_;
    SandboxWatch& watch_;
};

}  // namespace

SandboxLayout readSandboxLayout(const std::string& folder, SandboxWatch& watch)
{
    // Each call uses a fresh Reader, so nothing carries over between readings except what `watch`
    // records.
    return Reader(folder, watch).read();
}

}  // namespace kv::machine
