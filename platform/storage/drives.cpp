// GetLogicalDrives and GetDriveTypeA over the current machine's volumes.
#include <cctype>
#include <string>

#include "platform/machine/machine.h"
#include "platform/storage/storage.h"

namespace {

// "E:", "E:\" and the device forms "\\.\E:" and "\\.\E:\"; 0 for anything else.
char rootLetter(const std::string& root)
{
    std::string rest = root;
    if (rest.rfind("\\\\.\\", 0) == 0 || rest.rfind("\\\\?\\", 0) == 0)
        rest = rest.substr(4);
    if (rest.size() == 3 && rest[2] == '\\')
        rest.pop_back();
    if (rest.size() != 2 || rest[1] != ':' || !std::isalpha(static_cast<unsigned char>(rest[0])))
        return 0;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
}

}  // namespace

DWORD GetLogicalDrives()
{
    SetLastError(ERROR_SUCCESS);
    return kv::machine::logicalDriveMask();
}

UINT GetDriveTypeA(LPCSTR rootPath)
{
    const char letter = rootPath ? rootLetter(rootPath) : 'C';
    kv::machine::Volume volume;
    if (!letter || !kv::machine::findVolume(letter, &volume))
        return DRIVE_NO_ROOT_DIR;
    return volume.driveType;
}
