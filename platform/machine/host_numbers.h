// Disk numbers and volume letters that stay while their medium stays
// attached, the same in every process of the program: kept in a file in a
// folder that only its owner (root) may touch, under an exclusive lock.
// Private to the host machine.
#pragma once

#include <cstdint>
#include <map>
#include <set>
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

    struct Request {
        std::vector<std::string> disks;    // the disks offered, by identity
        std::vector<std::string> volumes;  // their volumes, by identity
        // Every disk attached, offered or not. A disk that is briefly not
        // offered keeps its number, and its volumes (identities that begin
        // with the disk's and a blank) their letters.
        std::set<std::string> attached;
    };
    struct Assigned {
        std::vector<int> numbers;   // one per disk offered, from 1
        std::vector<char> letters;  // one per volume, from 'D'; 0: none left
    };

    // The book, held under its lock from `open()` until the session goes.
    // What is attached must be read after the session began, so that no
    // process settles numbers from a view older than what another process
    // already wrote.
    class Session {
    public:
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;
        ~Session();

        // Keeps the numbers and letters of what is still attached, frees
        // those of what went away, and gives new disks the lowest free number
        // and new volumes the first free letter.
        Assigned assign(const Request& request);

    private:
        friend class NumberBook;
        explicit Session(NumberBook& book);
        NumberBook& book_;
        int fd_ = -1;
    };
    Session open();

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
