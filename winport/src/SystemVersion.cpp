// GetVersionExA from the root's system/version: "platform major minor [service pack
// text]"; "2 10 0" when the file is missing.
#include "Root.h"
#include "TextFile.h"

#include <windows.h>

#include <cstring>
#include <sstream>
#include <string>

namespace
{
constexpr const char* defaultVersionLine = "2 10 0";

std::string readVersionLine()
{
    return winport::readFirstLine (winport::rootSubPath ("system/version")).value_or (defaultVersionLine);
}

bool readNumber (std::istringstream& in, DWORD& value)
{
    long long number = -1;
    if (! (in >> number) || number < 0 || number > 0xFFFFFFFFll)
        return false;
    value = static_cast<DWORD> (number);
    return true;
}

// The three numbers, then after one blank the service pack text as it stands (it may
// itself begin with a blank).
bool parseVersionLine (const std::string& line, OSVERSIONINFOA& info)
{
    std::istringstream in (line);
    if (! readNumber (in, info.dwPlatformId) || ! readNumber (in, info.dwMajorVersion)
        || ! readNumber (in, info.dwMinorVersion))
        return false;

    const std::streamoff consumed = in.eof() ? static_cast<std::streamoff> (line.size()) : static_cast<std::streamoff> (in.tellg());
    std::string rest = line.substr (static_cast<size_t> (consumed));
    if (! rest.empty())
    {
        if (rest[0] != ' ' && rest[0] != '\t')
            return false;
        rest.erase (0, 1);
    }
    std::strncpy (info.szCSDVersion, rest.c_str(), sizeof (info.szCSDVersion) - 1);
    return true;
}
} // namespace

WINPORT_API BOOL WINAPI GetVersionExA (LPOSVERSIONINFOA lpVersionInformation)
{
    if (lpVersionInformation == nullptr || lpVersionInformation->dwOSVersionInfoSize < sizeof (OSVERSIONINFOA))
        return FALSE;

    OSVERSIONINFOA info {};
    info.dwOSVersionInfoSize = lpVersionInformation->dwOSVersionInfoSize;
    if (! parseVersionLine (readVersionLine(), info))
        return FALSE;

    std::memcpy (lpVersionInformation, &info, sizeof (info));
    return TRUE;
}
