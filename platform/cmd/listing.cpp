/*
 * Builds and formats "dir"-style listings: ListFolder fills a Listing from a host folder, sorted
 * by name, with free space from statvfs, and FormatListing renders any Listing as text. EntryLine
 * and the Grouped and Padded helpers lay out each row: a 12-hour time, a <DIR> marker or a
 * right-aligned comma-grouped size, then the name passed through Showable.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/cmd/listing.h"
#include "platform/cmd/text.h"

namespace kv::cmd {
namespace {

// A comma goes before each digit with a multiple of three digits after it: 1234567 has 7 digits,
// so commas precede indexes 1 and 4, giving "1,234,567".
std::string Grouped(uint64_t n)
{
    std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// Right-aligns by padding on the left; a longer string is returned whole, never cut.
std::string Padded(const std::string& s, size_t width)
{
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string EntryLine(const Entry& e)
{
    char when[32];
    // Hour 0 shows as 12 AM, 12 as 12 PM, 13 as 01 PM.
    int hour12 = e.hour % 12 == 0 ? 12 : e.hour % 12;
    std::snprintf(when, sizeof when, "%02d/%02d/%04d  %02d:%02d %s", e.month, e.day, e.year, hour12, e.minute,
                  e.hour < 12 ? "AM" : "PM");
    // Both forms are 19 characters wide, so the names line up while a grouped size fits in 17.
    std::string middle = e.directory ? "    <DIR>          " : " " + Padded(Grouped(e.size), 17) + " ";
    return std::string(when) + middle + Showable(e.name) + "\n";
}

}  // namespace

ListResult ListFolder(const std::string& folder, Listing* out)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return ListResult::kCannotList;
    while (dirent* d = readdir(dir)) {
        std::string name = d->d_name;
        if (name == "." || name == "..")
            continue;
        // Entries whose stat fails are skipped; stat follows symbolic links, so a link shows its
        // target's type and size.
        struct stat st {};
        if (stat((folder + "/" + name).c_str(), &st) != 0)
            continue;
        Entry e;
        e.name = name;
        e.directory = S_ISDIR(st.st_mode);
        e.size = e.directory ? 0 : static_cast<uint64_t>(st.st_size);
        struct tm t {};
        localtime_r(&st.st_mtime, &t);
        e.year = t.tm_year + 1900;
        e.month = t.tm_mon + 1;
        e.day = t.tm_mday;
        e.hour = t.tm_hour;
        e.minute = t.tm_min;
        out->entries.push_back(e);
    }
    closedir(dir);
    // std::string comparison orders by byte, so uppercase names sort before lowercase ones.
    std::sort(out->entries.begin(), out->entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    struct statvfs vfs {};
    // If statvfs fails, freeBytes keeps whatever the Listing already held.
    if (statvfs(folder.c_str(), &vfs) == 0)
        out->freeBytes = uint64_t(vfs.f_bavail) * vfs.f_frsize;
    return ListResult::kOk;
}

std::string FormatListing(char letter, const Listing& listing)
{
    std::string text;
    if (listing.label.empty())
        text += std::string(" Volume in drive ") + letter + " has no label.\n";
    else
        text += std::string(" Volume in drive ") + letter + " is " + Showable(listing.label) + "\n";
    if (listing.hasSerial) {
        char serial[16];
        // The serial is split into its high and low 16 bits: 0x1234ABCD prints as "1234-ABCD".
        std::snprintf(serial, sizeof serial, "%04X-%04X", unsigned(listing.serial >> 16),
                      unsigned(listing.serial & 0xFFFF));
        text += std::string(" Volume Serial Number is ") + serial + "\n";
    }
    text += std::string("\n Directory of ") + letter + ":\\\n\n";
    // An empty listing ends after the header, with no File(s) or Dir(s) lines.
    if (listing.entries.empty())
        return text;
    uint64_t files = 0, dirs = 0, bytes = 0;
    for (const Entry& e : listing.entries) {
        text += EntryLine(e);
        if (e.directory) {
            ++dirs;
        } else {
            ++files;
            bytes += e.size;
        }
    }
    text += Padded(std::to_string(files), 16) + " File(s) " + Padded(Grouped(bytes), 14) + " bytes\n";
    text += Padded(std::to_string(dirs), 16) + " Dir(s)  " + Padded(Grouped(listing.freeBytes), 14) +
            " bytes free\n";
    return text;
}

}  // namespace kv::cmd
