// The profile file on the host: where a name leads, reading it once from
// the start, and replacing it in one step. Nothing here holds more of the
// file than one read buffer.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/profile/ini_text.h"

namespace kv::profile {

// A folder, held open, and a name in it.
struct Place {
    Place() = default;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place();

    int dir = -1;
    std::string name;
};

// Where `path` leads: a symbolic link at the name is followed (and a link
// it leads to, and so on) only when the link belongs to the user the
// program runs as or to root, so that nobody else's link takes a write, or
// a read, elsewhere. The name need not exist. False with errno: EACCES for
// another user's link or too many links, or the error of the folder.
bool Locate(const std::string& path, Place* place);

// The file at the place, open for reading when it is a regular file and no
// link (checked on the open itself); -1 with errno ENOENT when there is none,
// EISDIR for a folder, EACCES for anything else.
int OpenProfile(const Place& place, struct stat* st);

// Feeds the file from its start until the scan has what it needs; false
// with errno when a read fails.
bool ScanFile(int fd, IniScan* scan);

// Puts at the place the bytes of `old` (-1: none) with `edit` made: written
// to a new file beside it, given `oldStat`'s owner (when given) and `mode`,
// flushed, then renamed over the name. On failure the place keeps what it
// held and nothing is left behind.
bool ReplaceFile(const Place& place, int old, const struct stat* oldStat, mode_t mode, const Edit& edit);

}  // namespace kv::profile
