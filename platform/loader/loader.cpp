/*
 * Provides the Windows library calls over dlopen and dlsym. LoadLibraryA records each handle it
 * returns in modules with a count of loads, and GetProcAddress and FreeLibrary refuse any handle
 * not recorded there. FreeLibrary lowers the count, forgetting the handle at zero, before calling
 * dlclose once per successful call.
 */
#include "platform/loader/loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/paths/paths.h"

namespace {

// Live library handles and how many loads each still has to be freed, so a
// stale or made-up module is an error rather than a crash in dlclose.
std::mutex modulesLock;
// dlopen hands back the same handle for a library already loaded, so the count tracks how many
// FreeLibrary calls are still due for it.
std::map<void*, int> modules;

bool IsFile(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FirstFolder()
{
    const char* dir = std::getenv("KAVRINO_LIBRARY_DIR");
    return dir && *dir ? std::string(dir) : kv::paths::ExecutableFolder();
}

void* Open(LPCSTR name)
{
    // Any slash, backslash or colon makes the name a path, translated by ToHostPath and opened as
    // it is, with no search.
    if (std::strpbrk(name, "\\/:"))
        return dlopen(kv::paths::ToHostPath(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    std::string beside = FirstFolder() + "/" + name;
    // stat follows symbolic links, so a link to a regular file in that folder counts as a file.
    if (IsFile(beside))
        return dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A bare name: the system's library path, which never means the current directory.
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

bool IsLive(void* handle)
{
    std::lock_guard<std::mutex> lock(modulesLock);
    return modules.count(handle) != 0;
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void* handle = Open(name);
    if (!handle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(modulesLock);
    ++modules[handle];
    SetLastError(ERROR_SUCCESS);
    return static_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    if (!module || !IsLive(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* symbol = name ? dlsym(module, name) : nullptr;
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module)
{
    {
        std::lock_guard<std::mutex> lock(modulesLock);
        auto it = modules.find(module);
        if (!module || it == modules.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (--it->second == 0)
            modules.erase(it);
    }
    // This runs outside the lock, with dlclose called once for each matched load, and a handle
    // erased at zero is refused afterwards.
    dlclose(module);
    return TRUE;
}
