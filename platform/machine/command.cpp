/*
 * Keeps, under one mutex, how deeply CommandScopes nest and which medium each disk number was
 * first bound to. The end of the outermost scope clears every binding.
 */
#include "platform/machine/command.h"

#include <map>
#include <mutex>

namespace kv::machine {
namespace {

std::mutex commandLock;
int depth = 0;
std::map<int, Medium> bound;

}  // namespace

CommandScope::CommandScope()
{
    std::lock_guard guard(commandLock);
    ++depth;
}

CommandScope::~CommandScope()
{
    std::lock_guard guard(commandLock);
    if (--depth == 0)
        bound.clear();
}

bool bindMedium(int disk, const Medium& medium)
{
    std::lock_guard guard(commandLock);
    if (depth == 0)
        return true;
    // try_emplace keeps an existing binding, so a later medium is compared with the first one.
    return bound.try_emplace(disk, medium).first->second == medium;
}

bool bindDisk(int disk)
{
    Disk found;
    return !findDisk(disk, &found) || bindMedium(disk, mediumOf(found));
}

}  // namespace kv::machine
