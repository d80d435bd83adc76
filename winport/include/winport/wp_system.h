// System version and the Windows directory, from the root's system/version and windows/.
#pragma once

#include "wp_types.h"

typedef struct _OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
} OSVERSIONINFOA, *POSVERSIONINFOA, *LPOSVERSIONINFOA;

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

// The caller sets dwOSVersionInfoSize to sizeof(OSVERSIONINFOA). FALSE when the root's
// system/version cannot be read as "platform major minor [service pack text]".
WINPORT_API BOOL WINAPI GetVersionExA (LPOSVERSIONINFOA lpVersionInformation);

// "C:\Windows", standing for the root's windows/ folder. Returns the length without the
// NUL, or the size needed (NUL included) when uSize is too small.
WINPORT_API UINT WINAPI GetWindowsDirectoryA (LPSTR lpBuffer, UINT uSize);
