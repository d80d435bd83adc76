/*
 * Emulates the WOW64 file system redirector and IsWow64Process for a process that an environment
 * switch declares 32-bit. redirectSystemFolder rewrites only the first part below the Windows
 * directory: Sysnative becomes System32, and System32 becomes SysWOW64 unless the next parts name
 * an exempt folder.
 */
#include "Wow64.h"

#include "EnvironmentSwitch.h"

#include <windows.h>

#include <strings.h>

namespace winport
{
namespace
{
bool sameName (const std::string& part, const char* name)
{
    return ::strcasecmp (part.c_str(), name) == 0;
}

// System32's subfolders that a 32-bit process sees unredirected.
bool exemptFromRedirection (const std::vector<std::string>& parts)
{
    if (parts.size() < 2)
        return false;
    for (const char* exempt : { "catroot", "catroot2", "driverstore", "logfiles", "spool" })
        if (sameName (parts[1], exempt))
            return true;
    // drivers is exempt only when followed by etc, so System32\drivers itself is still redirected.
    return parts.size() >= 3 && sameName (parts[1], "drivers") && sameName (parts[2], "etc");
}
} // namespace

bool runsUnderWow64()
{
    return switchedOn ("WINPORT_WOW64");
}

void redirectSystemFolder (std::vector<std::string>& parts)
{
    if (parts.empty() || ! runsUnderWow64())
        return;
    if (sameName (parts[0], "Sysnative"))
        parts[0] = "System32";
    else if (sameName (parts[0], "System32") && ! exemptFromRedirection (parts))
        parts[0] = "SysWOW64";
}
} // namespace winport

// Stands for the calling process wherever a process handle is taken.
WINPORT_API HANDLE WINAPI GetCurrentProcess (void)
{
    // The -1 pseudo handle; IsWow64Process accepts no other value.
    return reinterpret_cast<HANDLE> (static_cast<intptr_t> (-1));
}

WINPORT_API BOOL WINAPI IsWow64Process (HANDLE hProcess, PBOOL Wow64Process)
{
    if (hProcess != GetCurrentProcess() || Wow64Process == nullptr)
    {
        // A wrong handle is reported ahead of a null output pointer when both are bad.
        SetLastError (hProcess != GetCurrentProcess() ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *Wow64Process = winport::runsUnderWow64() ? TRUE : FALSE;
    return TRUE;
}
