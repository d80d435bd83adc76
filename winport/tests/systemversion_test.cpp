// GetVersionExA from system/version and GetWindowsDirectoryA.
#include "ScratchRoot.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
struct VersionCase
{
    const char* file;  // nullptr: no system/version
    BOOL result;
    DWORD platform, major, minor;
    const char* servicePack;
};

// A line no version file would hold is refused, not cut to fit.
const std::string overlongLine = "2 5 0 " + std::string (5000, 'x');

class SystemVersionTest : public ::testing::TestWithParam<VersionCase>
{
protected:
    ScratchRoot root;
};

TEST_P (SystemVersionTest, ReadsTheVersionLine)
{
    const VersionCase& expected = GetParam();
    // With no file, the call must answer the defaults in the first case.
    if (expected.file != nullptr)
        root.write ("system/version", expected.file);

    OSVERSIONINFOA info;
    // Filling with 0x5A before setting the size makes any field left unwritten differ from the
    // expected values.
    std::memset (&info, 0x5A, sizeof (info));
    info.dwOSVersionInfoSize = sizeof (info);
    ASSERT_EQ (GetVersionExA (&info), expected.result);
    if (! expected.result)
        return;
    EXPECT_EQ (info.dwOSVersionInfoSize, sizeof (info));
    EXPECT_EQ (info.dwPlatformId, expected.platform);
    EXPECT_EQ (info.dwMajorVersion, expected.major);
    EXPECT_EQ (info.dwMinorVersion, expected.minor);
    EXPECT_STREQ (info.szCSDVersion, expected.servicePack);
}

// The text after the third number and one space is the service pack, so "  A" keeps one space, and
// a trailing "\n" or "\r\n" is dropped. Fewer than three numbers, a word, a number followed
// directly by letters, a sign and an empty file all fail.
INSTANTIATE_TEST_SUITE_P (Lines, SystemVersionTest, ::testing::Values (
    VersionCase { nullptr, TRUE, 2, 10, 0, "" },
    VersionCase { "2 5 0 Service Pack 4\n", TRUE, 2, 5, 0, "Service Pack 4" },
    VersionCase { "1 4 10  A\n", TRUE, 1, 4, 10, " A" },
    VersionCase { "1 4 90", TRUE, 1, 4, 90, "" },
    VersionCase { "0 3 11\r\n", TRUE, 0, 3, 11, "" },
    VersionCase { "2 5", FALSE, 0, 0, 0, "" },
    VersionCase { "two 5 0", FALSE, 0, 0, 0, "" },
    VersionCase { "2 5 0x", FALSE, 0, 0, 0, "" },
    VersionCase { "-1 5 0", FALSE, 0, 0, 0, "" },
    VersionCase { "", FALSE, 0, 0, 0, "" },
    VersionCase { overlongLine.c_str(), FALSE, 0, 0, 0, "" }));

TEST (SystemVersion, LongServicePackTextIsCut)
{
    ScratchRoot root;
    // 300 characters do not fit the 128-byte szCSDVersion, which keeps 127 of them and its NUL.
    root.write ("system/version", "2 5 1 " + std::string (300, 'x'));
    OSVERSIONINFOA info {};
    info.dwOSVersionInfoSize = sizeof (info);
    ASSERT_TRUE (GetVersionExA (&info));
    EXPECT_EQ (std::strlen (info.szCSDVersion), sizeof (info.szCSDVersion) - 1);
}

TEST (SystemVersion, RefusesAWrongStructureSize)
{
    ScratchRoot root;
    OSVERSIONINFOA info {};
    // 20 is not sizeof (OSVERSIONINFOA), so the call refuses it, as it refuses a null pointer.
    info.dwOSVersionInfoSize = 20;
    EXPECT_FALSE (GetVersionExA (&info));
    EXPECT_FALSE (GetVersionExA (nullptr));
}

TEST (WindowsDirectory, ReportsItsPathAndTheRoomItNeeds)
{
    char buffer[MAX_PATH];
    const UINT length = GetWindowsDirectoryA (buffer, MAX_PATH);
    ASSERT_GT (length, 0u);
    EXPECT_EQ (length, std::strlen (buffer));
    EXPECT_STREQ (buffer, "C:\\Windows");

    char small[4] = "abc";
    // A 4-byte buffer is too small for the 10 characters: the call answers the room it needs, 11
    // with the NUL, and leaves the buffer unchanged.
    EXPECT_EQ (GetWindowsDirectoryA (small, sizeof (small)), length + 1);
    EXPECT_STREQ (small, "abc");
}
} // namespace
