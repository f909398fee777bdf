// The kernel-object handle table: disks, volumes and processes are objects
// behind opaque HANDLE values that CloseHandle releases.
#pragma once

#include <memory>

#include "platform/win/types.h"

namespace kv::win {

class KernelObject {
public:
    virtual ~KernelObject() = default;
};

// Takes ownership; never returns INVALID_HANDLE_VALUE or a null handle.
HANDLE NewHandle(std::unique_ptr<KernelObject> object);

// The object behind an open handle, or nullptr.
KernelObject* FromHandle(HANDLE handle);

template <class T>
T* As(HANDLE handle)
{
    return dynamic_cast<T*>(FromHandle(handle));
}

// Number of open handles (tests check that nothing leaks).
int OpenHandleCount();

}  // namespace kv::win

BOOL CloseHandle(HANDLE handle);
