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

constexpr const char* cdcDriverFormat = "%s\\System32\\Drivers\\RBXCdc.sys";
constexpr const char* audioDriverFormat = "%s\\System32\\Drivers\\RBXAudio.sys";
constexpr const char* midiDriverFormat = "%s\\System32\\Drivers\\WNQDMidi.sys";
constexpr const char* rbxAsioFormat = "%s\\System32\\RBX-3100_Asio.dll";
constexpr const char* tlmAsioFormat = "%s\\System32\\TLM-220_Asio.dll";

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

// The driver file's path from its format and the Windows directory; false when it
// does not fit the path buffer.
bool BuildDriverPath (char* path, const char* format, const char* windowsDirectory)
{
    if (windowsDirectory[0] == '\0' || std::strlen (windowsDirectory) + std::strlen (format) - 2 >= pathSize)
        return false;
    wsprintfA (path, format, windowsDirectory);
    return true;
}

void ReadDriverVersion (char* version, const char* format, const char* windowsDirectory)
{
    char path[pathSize] = {};
    version[0] = '\0';
    if (BuildDriverPath (path, format, windowsDirectory))
        GetFileProductVersion (version, path);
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
    char windowsDirectory[pathSize] = {};
    const UINT length = GetWindowsDirectoryA (windowsDirectory, pathSize);
    if (length == 0 || length >= pathSize)
        windowsDirectory[0] = '\0';

    char a[versionSize], b[versionSize], m[versionSize], d[versionSize];
    DriverVersionResult decision { 0, "" };
    if (family == 1 || family == 2)
    {
        ReadDriverVersion (a, cdcDriverFormat, windowsDirectory);
        ReadDriverVersion (b, audioDriverFormat, windowsDirectory);
        ReadDriverVersion (m, midiDriverFormat, windowsDirectory);
        ReadDriverVersion (d, rbxAsioFormat, windowsDirectory);
        decision = DecideCdcAudioAsioVersion (a, b, m, d, kind);
    }
    else if (family == 3)
    {
        ReadDriverVersion (a, tlmAsioFormat, windowsDirectory);
        ReadDriverVersion (m, midiDriverFormat, windowsDirectory);
        decision = DecideAsioVersion (a, m, kind);
    }
    std::memmove (out, decision.version, std::strlen (decision.version) + 1);
    return decision.result;
}
