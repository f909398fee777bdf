// Disk numbers and volume letters that stay while their medium stays
// attached, the same in every process of the program: kept in a file in a
// folder that only its owner (root) may touch, under an exclusive lock.
// Private to the host machine.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kv::machine::host {

// The folder of the state: $KAVRINO_HOST_STATE when set (tests), else /run/kavrino.
std::string stateFolder();

class NumberBook {
public:
    // `folder` is made when missing. A folder that others may write is not
    // trusted: numbers then hold within this process only (said once on
    // standard error).
    explicit NumberBook(std::string folder);

    struct Assigned {
        std::vector<int> numbers;   // one per disk identity, from 1
        std::vector<char> letters;  // one per volume identity, from 'D'; 0: none left
    };
    // Keeps the numbers and letters of what is still attached, frees those of
    // what went away, and gives new disks the lowest free number and new
    // volumes the first free letter.
    Assigned assign(const std::vector<std::string>& disks, const std::vector<std::string>& volumes);

    // A counter that moves whenever this program rewrote a partition table,
    // so that every process looks at its disks afresh.
    uint64_t tablesGeneration();
    void tablesRewritten();

    struct Book {
        std::map<std::string, int> disks;
        std::map<std::string, char> letters;
        bool operator==(const Book&) const = default;
    };

private:
    int openFile(const char* name);

    std::string folder_;
    bool trusted_ = false;
    Book memory_;          // the book itself when the folder is not trusted
    uint64_t localTables_ = 0;
};

}  // namespace kv::machine::host
