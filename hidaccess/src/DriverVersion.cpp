// HID_GetDriverVersion: the ProductVersion of another product family's driver files in
// the Windows directory, reported when they agree.
#include "DeviceRecord.h"
#include "DriverVersion.h"
#include "DriverVersionDecision.h"
#include "qrv150hid.h"

#include <winver.h>

#include <cstring>

namespace
{
constexpr int versionSize = 256;
constexpr int pathSize = MAX_PATH;

// "%s" is the system folder: the native one for kernel drivers, the process's own
// view of System32 for the ASIO DLLs.
constexpr const char* cdcDriverFormat = "%s\\Drivers\\RBXCdc.sys";
constexpr const char* audioDriverFormat = "%s\\Drivers\\RBXAudio.sys";
constexpr const char* midiDriverFormat = "%s\\Drivers\\WNQDMidi.sys";
constexpr const char* rbxAsioFormat = "%s\\RBX-3100_Asio.dll";
constexpr const char* tlmAsioFormat = "%s\\TLM-220_Asio.dll";

constexpr const char* productVersionQueries[] = { "\\StringFileInfo\\040904B0\\ProductVersion",
                                                  "\\StringFileInfo\\04090000\\ProductVersion" };

// Copies at most versionSize - 1 characters of a text of at most length characters.
void CopyVersionText (char* out, const char* text, UINT length)
{
    size_t count = 0;
    while (count < length && count < versionSize - 1 && text[count] != '\0')
        ++count;
    std::memcpy (out, text, count);
    out[count] = '\0';
}

bool FileCanBeRead (const char* fileName)
{
    HANDLE file = CreateFileA (fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle (file);
    return true;
}

// The ProductVersion string of a version information block, into out.
void QueryProductVersion (char* out, void* block)
{
    for (const char* query : productVersionQueries)
    {
        void* value = nullptr;
        UINT length = 0;
        if (VerQueryValueA (block, query, &value, &length) && value != nullptr && length > 0)
        {
            CopyVersionText (out, static_cast<const char*> (value), length);
            return;
        }
    }
}

// The driver file's path from its format and the system folder; false when it does
// not fit the path buffer.
bool BuildDriverPath (char* path, const char* format, const char* systemFolder)
{
    if (systemFolder[0] == '\0' || std::strlen (systemFolder) + std::strlen (format) - 2 >= pathSize)
        return false;
    wsprintfA (path, format, systemFolder);
    return true;
}

void ReadDriverVersion (char* version, const char* format, const char* systemFolder)
{
    char path[pathSize] = {};
    version[0] = '\0';
    if (BuildDriverPath (path, format, systemFolder))
        GetFileProductVersion (version, path);
}

// A 32-bit process on 64-bit Windows. Looked up at run time: systems before Windows XP
// SP2 have no IsWow64Process.
bool RunsUnderWow64()
{
    using IsWow64ProcessFunction = BOOL (WINAPI*) (HANDLE, PBOOL);
    HMODULE kernel = GetModuleHandleA ("kernel32.dll");
    FARPROC found = kernel != nullptr ? GetProcAddress (kernel, "IsWow64Process") : nullptr;
    const auto isWow64Process = reinterpret_cast<IsWow64ProcessFunction> (reinterpret_cast<void*> (found));
    BOOL wow64 = FALSE;
    return isWow64Process != nullptr && isWow64Process (GetCurrentProcess(), &wow64) && wow64;
}

struct SystemFolders
{
    char native[pathSize];  // where the kernel drivers are
    char own[pathSize];     // System32 as this process sees it
};

// A 32-bit process sees System32 redirected to SysWOW64, which holds no kernel driver;
// the Sysnative alias reaches the real System32 from there. Empty texts when the
// Windows directory is unknown or too long.
void FindSystemFolders (SystemFolders* folders)
{
    char windowsDirectory[pathSize] = {};
    const UINT length = GetWindowsDirectoryA (windowsDirectory, pathSize);
    const bool known = length != 0 && length + sizeof ("\\Sysnative") <= pathSize;
    folders->native[0] = '\0';
    folders->own[0] = '\0';
    if (! known)
        return;
    wsprintfA (folders->own, "%s\\System32", windowsDirectory);
    wsprintfA (folders->native, RunsUnderWow64() ? "%s\\Sysnative" : "%s\\System32", windowsDirectory);
}
} // namespace

int GetOsKind()
{
    OSVERSIONINFOA info {};
    info.dwOSVersionInfoSize = sizeof (info);
    const bool queried = GetVersionExA (&info) != FALSE;
    return OsKindOf (queried, info);
}

void GetFileProductVersion (char* out, const char* fileName)
{
    out[0] = '\0';
    if (! FileCanBeRead (fileName))
        return;

    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA (fileName, &handle);
    if (size == 0)
        return;
    void* block = AllocZeroed (size);
    if (block == nullptr)
        return;
    if (GetFileVersionInfoA (fileName, handle, size, block))
        QueryProductVersion (out, block);
    FreeBlock (block);
}

QRV150HID_API int QRV150HID_CALL HID_GetDriverVersion (int family, char* out)
{
    if (out == nullptr)
        return 0;

    const int kind = GetOsKind();
    SystemFolders folders;
    FindSystemFolders (&folders);

    char a[versionSize], b[versionSize], m[versionSize], d[versionSize];
    DriverVersionResult decision { 0, "" };
    if (family == 1 || family == 2)
    {
        ReadDriverVersion (a, cdcDriverFormat, folders.native);
        ReadDriverVersion (b, audioDriverFormat, folders.native);
        ReadDriverVersion (m, midiDriverFormat, folders.native);
        ReadDriverVersion (d, rbxAsioFormat, folders.own);
        decision = DecideCdcAudioAsioVersion (a, b, m, d, kind);
    }
    else if (family == 3)
    {
        ReadDriverVersion (a, tlmAsioFormat, folders.own);
        ReadDriverVersion (m, midiDriverFormat, folders.native);
        decision = DecideAsioVersion (a, m, kind);
    }
    std::memmove (out, decision.version, std::strlen (decision.version) + 1);
    return decision.result;
}
