/*
 * Keeps disk numbers and volume letters in a text file shared by the program's processes, and
 * keeps a counter of rewritten partition tables in a second file. A Session holds an exclusive
 * flock on the numbers file. Inside it, assign reads the book, settles it against what is present
 * and attached, and writes it back only when it changed. When the folder fails its ownership
 * check, the book lives in memory and the counter in a field.
 */
#include "platform/machine/host_numbers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

namespace kv::machine::host {
namespace {

constexpr char kBookFile[] = "numbers";
constexpr char kTablesFile[] = "tables";

std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    off_t at = 0;
    ssize_t n;
    // pread from offset 0 reads the whole file whatever the descriptor's position, so the same
    // descriptor can be read and then rewritten.
    while ((n = ::pread(fd, buffer, sizeof buffer, at)) > 0) {
        text.append(buffer, size_t(n));
        at += n;
    }
    return text;
}

void writeAll(int fd, const std::string& text)
{
    // Truncates first so a shorter book leaves no tail of the old one; a write that makes no
    // progress ends the loop.
    if (::ftruncate(fd, 0) != 0)
        return;
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, off_t(done));
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

// Lines "disk <number> <identity>" and "volume <letter> <identity>".
NumberBook::Book parse(const std::string& text)
{
    NumberBook::Book book;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string kind, key, identity;
        // The identity is the rest of the line after the key, blanks included. A line is dropped
        // when it has no identity, its disk key is not 1 to 5 digits, or its letter is outside D
        // to Z. A repeated identity keeps its last line.
        if (!(fields >> kind >> key) || !std::getline(fields >> std::ws, identity) || identity.empty())
            continue;
        if (kind == "disk" && key.find_first_not_of("0123456789") == std::string::npos && key.size() < 6)
            book.disks[identity] = std::stoi(key);
        else if (kind == "volume" && key.size() == 1 && key[0] >= 'D' && key[0] <= 'Z')
            book.letters[identity] = key[0];
    }
    return book;
}

std::string print(const NumberBook::Book& book)
{
    std::string text;
    for (const auto& [identity, number] : book.disks)
        text += "disk " + std::to_string(number) + " " + identity + "\n";
    for (const auto& [identity, letter] : book.letters)
        text += std::string("volume ") + letter + " " + identity + "\n";
    return text;
}

// Keeps the entries of `present` and those that `reserved` names, drops the
// others, and gives each new one the lowest value from `first` on that no
// kept entry holds. A value that a damaged book gives twice stays with the
// first of its entries only, those present first.
template <typename T, typename Reserved>
std::vector<T> settle(std::map<std::string, T>& entries, const std::vector<std::string>& present,
                      const Reserved& reserved, T first, T last)
{
    // Example: entries {a:1, b:3}, present [b, c], nothing reserved: b keeps 3, c takes the free
    // 1, a is dropped, and the result is [3, 1]. A stored value outside first..last is not kept,
    // so its entry is numbered anew.
    std::map<std::string, T> kept;
    std::set<T> used;
    auto keep = [&](const std::string& identity) {
        if (auto it = entries.find(identity); it != entries.end() && !kept.count(identity) &&
                                              it->second >= first && it->second <= last && !used.count(it->second)) {
            kept[identity] = it->second;
            used.insert(it->second);
        }
    };
    for (const std::string& identity : present)
        keep(identity);
    // Reserved entries are kept only after every present one, so a present entry wins a value that
    // a reserved one also holds.
    for (const auto& [identity, value] : entries)
        if (reserved(identity))
            keep(identity);
    std::vector<T> out;
    for (const std::string& identity : present) {
        if (!kept.count(identity)) {
            T value = first;
            while (used.count(value) && value <= last)
                ++value;
            // When every value is taken, the entry gets T{} (0, or the null letter) and is not
            // stored, so the next assignment tries it again.
            if (value > last) {
                out.push_back(T{});
                continue;
            }
            kept[identity] = value;
            used.insert(value);
        }
        out.push_back(kept[identity]);
    }
    entries = kept;
    return out;
}

}  // namespace

std::string stateFolder()
{
    const char* folder = std::getenv("KAVRINO_HOST_STATE");
    return folder && *folder ? std::string(folder) : std::string("/run/kavrino");
}

NumberBook::NumberBook(std::string folder) : folder_(std::move(folder))
{
    ::mkdir(folder_.c_str(), 0700);
    struct stat st {};
    // lstat does not follow a link in the folder's place. The folder must belong to the effective
    // user and be writable by neither group nor others.
    trusted_ = ::lstat(folder_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
               (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (!trusted_)
        std::fprintf(stderr, "kavrino: %s is not a folder of this user's own: disk numbers hold in this process only\n",
                     folder_.c_str());
}

int NumberBook::openFile(const char* name)
{
    if (!trusted_)
        return -1;
    const std::string path = folder_ + "/" + name;
    // O_NOFOLLOW refuses a link at the file's name; a missing file is made with mode 0600.
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

NumberBook::Session NumberBook::open() { return Session(*this); }

NumberBook::Session::Session(NumberBook& book) : book_(book), fd_(book.openFile(kBookFile))
{
    // Blocks until no other process holds the lock. An untrusted book has no file, so it takes no
    // lock.
    if (fd_ >= 0)
        ::flock(fd_, LOCK_EX);  // released by the close
}

NumberBook::Session::~Session()
{
    if (fd_ >= 0)
        ::close(fd_);
}

NumberBook::Assigned NumberBook::Session::assign(const Request& request)
{
    Book book = fd_ >= 0 ? parse(readAll(fd_)) : book_.memory_;
    const Book before = book;
    auto attachedDisk = [&](const std::string& identity) { return request.attached.count(identity) > 0; };
    // A volume is reserved when its identity is an attached disk's identity, then a blank, then
    // more: disk "usb-A" reserves "usb-A 1" but not "usb-AB 1".
    auto onAttachedDisk = [&](const std::string& identity) {
        return std::any_of(request.attached.begin(), request.attached.end(), [&](const std::string& disk) {
            return identity.size() > disk.size() && identity.compare(0, disk.size(), disk) == 0 &&
                   identity[disk.size()] == ' ';
        });
    };
    Assigned out;
    out.numbers = settle<int>(book.disks, request.disks, attachedDisk, 1, 99999);
    out.letters = settle<char>(book.letters, request.volumes, onAttachedDisk, 'D', 'Z');
    if (fd_ < 0)
        book_.memory_ = book;
    else if (!(book == before))
        writeAll(fd_, print(book));
    return out;
}

uint64_t NumberBook::tablesGeneration()
{
    const int fd = openFile(kTablesFile);
    if (fd < 0)
        return localTables_;
    const std::string text = readAll(fd);
    ::close(fd);
    // Read without the lock; an empty, newly made file gives 0.
    return std::strtoull(text.c_str(), nullptr, 10);
}

void NumberBook::tablesRewritten()
{
    ++localTables_;
    const int fd = openFile(kTablesFile);
    if (fd < 0)
        return;
    ::flock(fd, LOCK_EX);
    // The lock keeps two processes from both reading n and writing n+1; the close releases it.
    writeAll(fd, std::to_string(std::strtoull(readAll(fd).c_str(), nullptr, 10) + 1) + "\n");
    ::close(fd);
}

}  // namespace kv::machine::host
