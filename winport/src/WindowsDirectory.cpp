/*
 * Maps Windows paths that lie under the reported Windows directory onto the root's windows folder
 * on the host, and reports that directory to callers. hostFilePath checks the prefix ignoring case
 * and splits the rest into parts. It lets the Wow64 redirector rewrite the first part, then walks
 * the host folders and matches each existing part ignoring case. GetWindowsDirectoryA copies out
 * the same constant.
 */
#include "CaseInsensitivePath.h"
#include "Root.h"
#include "WindowsPath.h"
#include "Wow64.h"

#include <windows.h>

#include <strings.h>

#include <cstring>
#include <vector>

namespace winport
{
namespace
{
// The part of path after the Windows directory, or nullptr when path is not under it.
const char* pathBelowWindowsDirectory (const char* path)
{
    const size_t prefixLength = std::strlen (windowsDirectory);
    if (::strncasecmp (path, windowsDirectory, prefixLength) != 0)
        return nullptr;

    const char* rest = path + prefixLength;
    // The prefix must end at a separator or at the end of the string, so "C:\WindowsOld" stays a
    // host path.
    if (*rest != '\0' && *rest != '\\' && *rest != '/')
        return nullptr;
    return rest;
}
} // namespace

std::optional<std::string> hostFilePath (const char* path)
{
    const char* below = pathBelowWindowsDirectory (path);
    if (below == nullptr)
        return std::string (path);

    std::vector<std::string> parts;
    if (! splitNameParts (below, "\\/", parts))
        return std::nullopt;
    redirectSystemFolder (parts);

    std::string hostPath = rootSubPath ("windows");
    bool existing = true;
    for (const std::string& part : parts)
    {
        // Once one part is missing, nothing below it can exist, so the later parts are appended as
        // given without searching.
        std::optional<std::string> entry = existing ? findEntryIgnoringCase (hostPath, part) : std::nullopt;
        existing = entry.has_value();
        hostPath += "/" + entry.value_or (part);
    }
    return hostPath;
}
} // namespace winport

WINPORT_API UINT WINAPI GetWindowsDirectoryA (LPSTR lpBuffer, UINT uSize)
{
    const UINT length = static_cast<UINT> (std::strlen (winport::windowsDirectory));
    // Too small a buffer gets the size needed with the NUL; success returns the length without it.
    // With "C:\Windows" (10 chars), uSize 10 returns 11 and uSize 11 copies and returns 10.
    if (lpBuffer == nullptr || uSize <= length)
        return length + 1;

    std::memcpy (lpBuffer, winport::windowsDirectory, length + 1);
    return length;
}
