// The registry as folders: registry/<HIVE>/<key>/<key>/..., each value a file in the
// key's .values/ folder holding its raw data. Read-only.
// A value's type may be stored beside it, as decimal text in .types/<name>. Without
// one the value is text (REG_SZ) stored without its NUL, which a read adds; with one
// the data is returned exactly as stored, so text kept without its terminating zero
// reads as Windows hands it out.
#include "CaseInsensitivePath.h"
#include "Root.h"
#include "TextFile.h"

#include <windows.h>

#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace
{
constexpr const char* valuesFolder = ".values";
constexpr const char* typesFolder = ".types";

struct RegistryKey
{
    std::string folder;
};

// Open key handles, so that a stale or foreign HKEY is refused instead of followed.
std::mutex openKeysLock;
std::set<RegistryKey*> openKeys;

const char* hiveName (HKEY key)
{
    if (key == HKEY_CLASSES_ROOT)
        return "HKEY_CLASSES_ROOT";
    if (key == HKEY_CURRENT_USER)
        return "HKEY_CURRENT_USER";
    if (key == HKEY_LOCAL_MACHINE)
        return "HKEY_LOCAL_MACHINE";
    if (key == HKEY_USERS)
        return "HKEY_USERS";
    return nullptr;
}

bool keyFolder (HKEY key, std::string& folder)
{
    if (const char* hive = hiveName (key))
    {
        folder = winport::rootSubPath (std::string ("registry/") + hive);
        return true;
    }
    std::lock_guard<std::mutex> lock (openKeysLock);
    auto* open = reinterpret_cast<RegistryKey*> (key);
    if (openKeys.count (open) == 0)
        return false;
    folder = open->folder;
    return true;
}

bool isFolder (const std::string& path)
{
    struct stat info;
    return ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

LSTATUS resolveSubKey (const std::string& base, const char* subKey, std::string& folder)
{
    // Key paths are relative to their key: a leading backslash is a bad path.
    if (subKey != nullptr && subKey[0] == '\\')
        return ERROR_BAD_PATHNAME;
    std::vector<std::string> parts;
    if (! winport::splitNameParts (subKey != nullptr ? subKey : "", "\\", parts))
        return ERROR_FILE_NOT_FOUND;
    if (parts.empty())
    {
        folder = base;
        return ERROR_SUCCESS;
    }
    for (const std::string& part : parts)
        if (::strcasecmp (part.c_str(), valuesFolder) == 0 || ::strcasecmp (part.c_str(), typesFolder) == 0)
            return ERROR_FILE_NOT_FOUND;

    auto resolved = winport::resolveIgnoringCase (base, parts);
    if (! resolved || ! isFolder (*resolved))
        return ERROR_FILE_NOT_FOUND;
    folder = *resolved;
    return ERROR_SUCCESS;
}

// The file of value valueName in keyFolder's folder `kind` (.values or .types).
std::optional<std::string> valueEntry (const std::string& keyFolder, const char* kind, const char* valueName)
{
    std::vector<std::string> parts;
    if (valueName == nullptr || ! winport::splitNameParts (valueName, "", parts) || parts.size() != 1)
        return std::nullopt;

    const std::string folder = keyFolder + "/" + kind;
    auto entry = winport::findEntryIgnoringCase (folder, parts[0]);
    if (! entry)
        return std::nullopt;

    const std::string path = folder + "/" + *entry;
    struct stat info;
    if (::stat (path.c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
        return std::nullopt;
    return path;
}

bool readFile (const std::string& path, std::vector<char>& data)
{
    std::ifstream file (path, std::ios::binary);
    if (! file)
        return false;
    data.assign (std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>());
    return ! file.bad();
}

struct StoredValue
{
    DWORD type = REG_SZ;
    std::vector<char> data;
};

// The value as a read returns it: its stored type and data, or text with a NUL added.
bool readValue (const std::string& keyFolder, const char* valueName, StoredValue& value)
{
    auto dataPath = valueEntry (keyFolder, valuesFolder, valueName);
    if (! dataPath || ! readFile (*dataPath, value.data))
        return false;

    const auto typePath = valueEntry (keyFolder, typesFolder, valueName);
    const auto typeText = typePath ? winport::readFirstLine (*typePath) : std::nullopt;
    if (! typeText)
    {
        value.type = REG_SZ;
        value.data.push_back ('\0');
        return true;
    }
    value.type = static_cast<DWORD> (std::strtoul (typeText->c_str(), nullptr, 10));
    return true;
}
} // namespace

WINPORT_API LSTATUS WINAPI RegOpenKeyExA (HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult)
{
    if (phkResult == nullptr)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;

    std::string base;
    if (! keyFolder (hKey, base))
        return ERROR_INVALID_HANDLE;

    std::string folder;
    if (LSTATUS status = resolveSubKey (base, lpSubKey, folder); status != ERROR_SUCCESS)
        return status;

    auto* key = new RegistryKey { folder };
    std::lock_guard<std::mutex> lock (openKeysLock);
    openKeys.insert (key);
    *phkResult = reinterpret_cast<HKEY> (key);
    return ERROR_SUCCESS;
}

WINPORT_API LSTATUS WINAPI RegQueryValueExA (HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved,
                                             LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr))
        return ERROR_INVALID_PARAMETER;

    std::string folder;
    if (! keyFolder (hKey, folder))
        return ERROR_INVALID_HANDLE;

    StoredValue value;
    if (! readValue (folder, lpValueName, value))
        return ERROR_FILE_NOT_FOUND;
    const std::vector<char>& data = value.data;

    if (data.size() > 0xFFFFFFFFu)
        return ERROR_MORE_DATA;
    const DWORD size = static_cast<DWORD> (data.size());
    if (lpType != nullptr)
        *lpType = value.type;
    if (lpData != nullptr && *lpcbData < size)
    {
        *lpcbData = size;
        return ERROR_MORE_DATA;
    }
    if (lpData != nullptr)
        std::memcpy (lpData, data.data(), size);
    if (lpcbData != nullptr)
        *lpcbData = size;
    return ERROR_SUCCESS;
}

WINPORT_API LSTATUS WINAPI RegCloseKey (HKEY hKey)
{
    if (hiveName (hKey) != nullptr)
        return ERROR_SUCCESS;

    auto* key = reinterpret_cast<RegistryKey*> (hKey);
    {
        std::lock_guard<std::mutex> lock (openKeysLock);
        if (openKeys.erase (key) == 0)
            return ERROR_INVALID_HANDLE;
    }
    delete key;
    return ERROR_SUCCESS;
}
