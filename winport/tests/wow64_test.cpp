// A 32-bit process on 64-bit Windows ($WINPORT_WOW64=1): IsWow64Process says so, and
// file paths under System32 are redirected to SysWOW64, apart from the exempt folders
// and the Sysnative alias; a native process sees every folder as it is.
#include "ScopedEnvironment.h"
#include "ScratchRoot.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace
{
struct RedirectCase
{
    const char* name;
    bool wow64;
    const char* path;     // as the program names it
    const char* reached;  // the root file it reaches, nullptr for none
};

const RedirectCase redirectCases[] = {
    { "NativeSystem32", false, "C:\\Windows\\System32\\probe.dll", "windows/System32/probe.dll" },
    { "NativeHasNoSysnative", false, "C:\\Windows\\Sysnative\\probe.dll", nullptr },
    { "System32IsSysWow64", true, "C:\\Windows\\System32\\probe.dll", "windows/SysWOW64/probe.dll" },
    { "System32DriversIsSysWow64Drivers", true, "C:\\Windows\\system32\\DRIVERS\\probe.sys", "windows/SysWOW64/drivers/probe.sys" },
    { "SysnativeIsSystem32", true, "C:\\Windows\\Sysnative\\drivers\\probe.sys", "windows/System32/drivers/probe.sys" },
    { "DriversEtcIsExempt", true, "C:\\Windows\\System32\\drivers\\etc\\hosts", "windows/System32/drivers/etc/hosts" },
    { "SpoolIsExempt", true, "C:\\Windows\\System32\\spool\\probe", "windows/System32/spool/probe" },
    { "CatrootIsExempt", true, "C:\\Windows\\System32\\catroot\\probe", "windows/System32/catroot/probe" },
    { "OtherFoldersAreNot", true, "C:\\Windows\\Fonts\\probe.ttf", "windows/Fonts/probe.ttf" },
};

class Wow64Redirection : public ::testing::TestWithParam<RedirectCase>
{
protected:
    ScopedEnvironment wow64 { "WINPORT_WOW64", GetParam().wow64 ? "1" : "0" };
    ScratchRoot root;
};

// Reads the file the path reaches; "" when it cannot be opened.
std::string contentOf (const char* path)
{
    const HANDLE file = CreateFileA (path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "";
    char buffer[64] = {};
    DWORD read = 0;
    ReadFile (file, buffer, sizeof buffer - 1, &read, nullptr);
    CloseHandle (file);
    return std::string (buffer, read);
}

TEST_P (Wow64Redirection, PathReachesItsFolder)
{
    const RedirectCase& c = GetParam();
    // Every folder the path might reach holds a file telling which it is.
    for (const char* folder : { "System32", "SysWOW64" })
        for (const char* below : { "probe.dll", "drivers/probe.sys", "drivers/etc/hosts", "spool/probe", "catroot/probe" })
        {
            const std::string file = std::string ("windows/") + folder + "/" + below;
            root.write (file, file);
        }
    root.write ("windows/Fonts/probe.ttf", "windows/Fonts/probe.ttf");
    BOOL wow64 = -1;
    ASSERT_TRUE (IsWow64Process (GetCurrentProcess(), &wow64));
    EXPECT_EQ (wow64, c.wow64 ? TRUE : FALSE);
    EXPECT_EQ (contentOf (c.path), c.reached != nullptr ? c.reached : "");
}

INSTANTIATE_TEST_SUITE_P (Paths, Wow64Redirection, ::testing::ValuesIn (redirectCases),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
