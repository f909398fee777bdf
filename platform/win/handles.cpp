#include "platform/win/handles.h"

#include <map>
#include <mutex>

namespace kv::win {
namespace {

std::mutex tableLock;
std::map<uintptr_t, std::unique_ptr<KernelObject>>& table()
{
    static std::map<uintptr_t, std::unique_ptr<KernelObject>> objects;
    return objects;
}
// Handle values are small multiples of 4, as the real ones are, so they
// never collide with INVALID_HANDLE_VALUE or a null pointer.
uintptr_t nextValue = 0x100;

}  // namespace

HANDLE NewHandle(std::unique_ptr<KernelObject> object)
{
    std::lock_guard guard(tableLock);
    nextValue += 4;
    table()[nextValue] = std::move(object);
    return reinterpret_cast<HANDLE>(nextValue);
}

KernelObject* FromHandle(HANDLE handle)
{
    std::lock_guard guard(tableLock);
    auto it = table().find(reinterpret_cast<uintptr_t>(handle));
    return it == table().end() ? nullptr : it->second.get();
}

int OpenHandleCount()
{
    std::lock_guard guard(tableLock);
    return static_cast<int>(table().size());
}

}  // namespace kv::win

BOOL CloseHandle(HANDLE handle)
{
    std::unique_ptr<kv::win::KernelObject> doomed;
    {
        std::lock_guard guard(kv::win::tableLock);
        auto it = kv::win::table().find(reinterpret_cast<uintptr_t>(handle));
        if (it == kv::win::table().end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        doomed = std::move(it->second);
        kv::win::table().erase(it);
    }
    return TRUE;  // the object's destructor releases what it holds
}
