// The driver version query: system kinds, the decision over the driver files' versions,
// and the export over PE files in a temporary Windows directory.
#include "../src/DriverVersionDecision.h"
#include "../../winport/tests/PeVersionWriter.h"
#include "../../winport/tests/ScopedEnvironment.h"
#include "../../winport/tests/ScratchRoot.h"

#include "qrv150hid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace
{
// One row of OsKindOf's input: queried tells whether the version query succeeded. The other fields
// fill the OSVERSIONINFOA it reads, and kind is the expected result.
struct KindCase
{
    bool queried;
    DWORD platform, major, minor;
    const char* servicePack;
    int kind;
};

class OsKindTest : public ::testing::TestWithParam<KindCase>
{
};

TEST_P (OsKindTest, FollowsTheVersionTable)
{
    const KindCase& c = GetParam();
    OSVERSIONINFOA info {};
    info.dwPlatformId = c.platform;
    info.dwMajorVersion = c.major;
    info.dwMinorVersion = c.minor;
    // szCSDVersion holds 128 chars; every service-pack string in the table is far shorter.
    std::strcpy (info.szCSDVersion, c.servicePack);
    EXPECT_EQ (OsKindOf (c.queried, info), c.kind);
}

// When queried is false, the result is kindUnknown whatever the fields say. For 4.10 on platform
// 1, only the exact text " A " gives Windows 98 Second Edition, while " B", "A" and "" do not. 2
// 5.0 gives Windows 2000 whatever its service pack, and 2 5.1 gives XP. Later NT versions (5.2,
// 6.0 and 10.0), platform 3, and 1 4.3 or 1 5.0 are unknown.
INSTANTIATE_TEST_SUITE_P (Versions, OsKindTest, ::testing::Values (
    KindCase { false, 2, 5, 0, "", kindUnknown },
    KindCase { true, 0, 3, 11, "", kindOther },
    KindCase { true, 0, 9, 0, "", kindOther },
    KindCase { true, 1, 3, 95, "", kindOther },
    KindCase { true, 1, 4, 0, "", kindOther },
    KindCase { true, 1, 4, 10, " A ", kindWindows98SecondEdition },
    KindCase { true, 1, 4, 10, " B", kindOther },
    KindCase { true, 1, 4, 10, "A", kindOther },
    KindCase { true, 1, 4, 10, "", kindOther },
    KindCase { true, 1, 4, 90, "", kindWindowsMe },
    KindCase { true, 1, 4, 3, "", kindUnknown },
    KindCase { true, 1, 5, 0, "", kindUnknown },
    KindCase { true, 2, 4, 0, "", kindOther },
    KindCase { true, 2, 5, 0, "Service Pack 4", kindWindows2000 },
    KindCase { true, 2, 5, 1, "", kindWindowsXp },
    KindCase { true, 2, 5, 2, "", kindUnknown },
    KindCase { true, 2, 6, 0, "", kindUnknown },
    KindCase { true, 2, 10, 0, "", kindUnknown },
    KindCase { true, 3, 10, 0, "", kindUnknown }));

struct DecisionCase
{
    int family;
    // Each field is a version string, and "" stands for a file that has no version.
    const char *a, *b, *m, *d;  // versions; family 3 reads only a and m
    int kind;
    int result;
    const char* version;
};

class DecisionTest : public ::testing::TestWithParam<DecisionCase>
{
};

TEST_P (DecisionTest, ReportsAVersionOnlyWhenTheFilesAgree)
{
    const DecisionCase& c = GetParam();
    // Family 3 is decided over the ASIO file and m alone. Every other family in these rows goes
    // through the four-file decision.
    const DriverVersionResult decision = c.family == 3 ? DecideAsioVersion (c.a, c.m, c.kind)
                                                       : DecideCdcAudioAsioVersion (c.a, c.b, c.m, c.d, c.kind);
    EXPECT_EQ (decision.result, c.result);
    EXPECT_STREQ (decision.version, c.version);
}

// With a, b and d all "1.2.3" and m empty, XP reports 1 and "1.2.3". Windows 2000 reports 0 unless
// m has any version, even "0.9". When b differs, the result is 1 with an empty version, or 0 on
// Windows 2000 without m. The comparison is case-sensitive: "1.2.3a" against "1.2.3A" disagrees.
INSTANTIATE_TEST_SUITE_P (CdcAudioAsio, DecisionTest, ::testing::Values (
    DecisionCase { 1, "1.2.3", "1.2.3", "", "1.2.3", kindWindowsXp, 1, "1.2.3" },
    DecisionCase { 1, "1.2.3", "1.2.3", "", "1.2.3", kindWindows2000, 0, "" },
    DecisionCase { 1, "1.2.3", "1.2.3", "0.9", "1.2.3", kindWindows2000, 1, "1.2.3" },
    DecisionCase { 1, "1.2.3", "1.2.4", "", "1.2.3", kindWindowsXp, 1, "" },
    DecisionCase { 1, "1.2.3", "1.2.4", "", "1.2.3", kindWindows2000, 0, "" },
    DecisionCase { 1, "1.2.3", "1.2.4", "x", "1.2.3", kindWindows2000, 1, "" },
    DecisionCase { 1, "1.2.3", "1.2.3", "", "", kindUnknown, 0, "" },
    DecisionCase { 1, "", "1.2.3", "", "1.2.3", kindUnknown, 0, "" },
    DecisionCase { 1, "", "", "", "", kindUnknown, 0, "" },
    DecisionCase { 1, "", "", "", "", kindWindows2000, 0, "" },
    DecisionCase { 1, "1.2.3", "1.2.3", "", "1.2.3", kindOther, 1, "1.2.3" },
    DecisionCase { 1, "1.2.3a", "1.2.3A", "", "1.2.3a", kindUnknown, 1, "" }));

// A present ASIO version is reported, except on Windows 2000 without m. An empty ASIO version
// gives 0 even when m is present.
INSTANTIATE_TEST_SUITE_P (Asio, DecisionTest, ::testing::Values (
    DecisionCase { 3, "2.0", "", "", "", kindUnknown, 1, "2.0" },
    DecisionCase { 3, "2.0", "", "", "", kindWindows2000, 0, "" },
    DecisionCase { 3, "2.0", "", "1.0", "", kindWindows2000, 1, "2.0" },
    DecisionCase { 3, "", "", "1.0", "", kindWindowsXp, 0, "" },
    DecisionCase { 3, "", "", "", "", kindWindows98SecondEdition, 0, "" }));

// The export over driver files in the root's Windows directory.
constexpr const char* cdcDriver = "windows/System32/Drivers/RBXCdc.sys";
constexpr const char* audioDriver = "windows/System32/Drivers/RBXAudio.sys";
constexpr const char* midiDriver = "windows/System32/Drivers/WNQDMidi.sys";
constexpr const char* rbxAsio = "windows/System32/RBX-3100_Asio.dll";
constexpr const char* tlmAsio = "windows/System32/TLM-220_Asio.dll";

struct ExportCase
{
    const char* name;
    int family;
    const char* systemVersion;
    // A key mapped to "" is written as a PE image with no version resource, which is not the same
    // as leaving the file out.
    std::map<std::string, std::string> files;  // driver file -> ProductVersion ("" = no resource)
    int result;
    const char* version;
};

// Lets gtest print a failing parameter by its name instead of dumping the struct and its map.
void PrintTo (const ExportCase& c, std::ostream* out)
{
    *out << c.name;
}

class DriverVersionExportTest : public ::testing::TestWithParam<ExportCase>
{
protected:
    // The test writes the version file and the driver files under this root, at the paths given in
    // the table.
    ScratchRoot root;
};

TEST_P (DriverVersionExportTest, ReportsTheInstalledVersion)
{
    const ExportCase& c = GetParam();
    // The text gives platform, major and minor version, then an optional service pack, as in the
    // OsKind table: "2 5 1" is XP, and "2 5 0" is Windows 2000.
    root.write ("system/version", c.systemVersion);
    for (const auto& [file, version] : c.files)
        root.write (file, version.empty() ? pe_test::peImage ({}) : pe_test::peImage (pe_test::versionInfoWithProductVersion (version)));

    char out[256];
    // Filling the buffer with 'x' makes an unterminated result fail STREQ. Rows that report 0
    // still expect "" to be written.
    std::memset (out, 'x', sizeof (out));
    EXPECT_EQ (HID_GetDriverVersion (c.family, out), c.result);
    EXPECT_STREQ (out, c.version);
}

// The three files family 1 reads for agreement. The MIDI driver is left out, so Windows 2000 rows
// lack it unless it is added.
const std::map<std::string, std::string> rbxSet { { cdcDriver, "1.2.3" }, { audioDriver, "1.2.3" }, { rbxAsio, "1.2.3" } };

// The map is taken by value, so rbxSet is never changed. A nullptr version removes the file, and
// "" keeps it without a resource.
std::map<std::string, std::string> with (std::map<std::string, std::string> files, const std::string& file, const char* version)
{
    if (version == nullptr)
        files.erase (file);
    else
        files[file] = version;
    return files;
}

// Families 1 and 2 both read the rbx set. Family 3 reads only the TLM ASIO DLL, with the MIDI
// driver on Windows 2000. Families 0 and 4 give 0 even when every file is present. An unreadable
// system version still lets the agreeing rbx set report.
INSTANTIATE_TEST_SUITE_P (Drivers, DriverVersionExportTest, ::testing::Values (
    ExportCase { "rbx_agreeing_on_xp", 1, "2 5 1", rbxSet, 1, "1.2.3" },
    ExportCase { "rbx_without_midi_on_2000", 1, "2 5 0", rbxSet, 0, "" },
    ExportCase { "rbx_with_midi_on_2000", 2, "2 5 0 Service Pack 4", with (rbxSet, midiDriver, "5.0"), 1, "1.2.3" },
    ExportCase { "rbx_audio_disagrees", 2, "2 10 0", with (rbxSet, audioDriver, "1.2.4"), 1, "" },
    ExportCase { "rbx_asio_missing", 1, "2 10 0", with (rbxSet, rbxAsio, nullptr), 0, "" },
    ExportCase { "rbx_asio_without_resource", 1, "2 10 0", with (rbxSet, rbxAsio, ""), 0, "" },
    ExportCase { "rbx_on_unreadable_version", 1, "nonsense", rbxSet, 1, "1.2.3" },
    ExportCase { "tlm_without_midi", 3, "2 10 0", { { tlmAsio, "2.0" } }, 1, "2.0" },
    ExportCase { "tlm_without_midi_on_2000", 3, "2 5 0", { { tlmAsio, "2.0" } }, 0, "" },
    ExportCase { "tlm_missing", 3, "2 10 0", { { midiDriver, "2.0" } }, 0, "" },
    ExportCase { "family_0", 0, "2 10 0", rbxSet, 0, "" },
    ExportCase { "family_4", 4, "2 10 0", with (rbxSet, tlmAsio, "2.0"), 0, "" }),
    [] (const auto& info) { return std::string (info.param.name); });

// A 32-bit library on 64-bit Windows: System32 is redirected to SysWOW64 for it, where
// the 32-bit ASIO DLLs are and no kernel driver is. The kernel drivers are still found
// in the native System32\Drivers.
struct Wow64Case
{
    const char* name;
    int family;
    const char* systemVersion;
    std::map<std::string, std::string> files;
    int result;
    const char* version;
};

void PrintTo (const Wow64Case& c, std::ostream* out)
{
    *out << c.name;
}

class ThirtyTwoBitProcess : public ::testing::TestWithParam<Wow64Case>
{
protected:
    // Declared before root, so the variable is already set when the scratch root is built and is
    // still set while root is destroyed.
    ScopedEnvironment wow64 { "WINPORT_WOW64", "1" };
    ScratchRoot root;
};

TEST_P (ThirtyTwoBitProcess, FindsTheKernelDriversInTheNativeSystemFolder)
{
    const Wow64Case& c = GetParam();
    root.write ("system/version", c.systemVersion);
    for (const auto& [file, version] : c.files)
        root.write (file, pe_test::peImage (pe_test::versionInfoWithProductVersion (version)));
    // Zero-filled rather than 'x'-filled: these rows check where files are looked up, not whether
    // the buffer is terminated.
    char out[256] = {};
    EXPECT_EQ (HID_GetDriverVersion (c.family, out), c.result);
    EXPECT_STREQ (out, c.version);
}

constexpr const char* rbxAsio32 = "windows/SysWOW64/RBX-3100_Asio.dll";
constexpr const char* tlmAsio32 = "windows/SysWOW64/TLM-220_Asio.dll";

// rbx_set keeps its kernel drivers in native System32\Drivers and its ASIO DLL in SysWOW64, and it
// reports. only_the_64_bit_asio uses rbxSet, whose ASIO DLL is only in System32, and gives 0.
INSTANTIATE_TEST_SUITE_P (Drivers, ThirtyTwoBitProcess, ::testing::Values (
    Wow64Case { "rbx_set", 1, "2 10 0", { { cdcDriver, "1.2.3" }, { audioDriver, "1.2.3" }, { rbxAsio32, "1.2.3" } }, 1, "1.2.3" },
    Wow64Case { "tlm_with_midi_on_2000", 3, "2 5 0", { { tlmAsio32, "2.0" }, { midiDriver, "1.0" } }, 1, "2.0" },
    // Kernel drivers are never taken from SysWOW64.
    Wow64Case { "drivers_only_in_syswow64", 1, "2 10 0",
                { { "windows/SysWOW64/Drivers/RBXCdc.sys", "1.2.3" }, { "windows/SysWOW64/Drivers/RBXAudio.sys", "1.2.3" },
                  { rbxAsio32, "1.2.3" } }, 0, "" },
    // The ASIO DLL a 32-bit client loads is the 32-bit one.
    Wow64Case { "only_the_64_bit_asio", 1, "2 10 0", rbxSet, 0, "" }),
    [] (const auto& info) { return std::string (info.param.name); });

// No system/version is written here, and the file names differ in case from the lookup names in
// every path part, yet the set still reports.
TEST (DriverVersionExport, FindsDriverFilesWhateverTheirLetterCase)
{
    ScratchRoot root;
    root.write ("windows/system32/drivers/rbxcdc.SYS", pe_test::peImage (pe_test::versionInfoWithProductVersion ("3.1")));
    root.write ("windows/system32/drivers/RBXAUDIO.sys", pe_test::peImage (pe_test::versionInfoWithProductVersion ("3.1")));
    root.write ("windows/system32/rbx-3100_asio.DLL", pe_test::peImage (pe_test::versionInfoWithProductVersion ("3.1")));
    char out[256] = {};
    EXPECT_EQ (HID_GetDriverVersion (1, out), 1);
    EXPECT_STREQ (out, "3.1");
}

TEST (DriverVersionExport, TakesTheNeutralCodePageWhenUnicodeHasNone)
{
    ScratchRoot root;
    // The ProductVersion is stored only under the translation key passed here. Per the test name,
    // a lookup that finds no Unicode entry falls back to it.
    root.write (tlmAsio, pe_test::peImage (pe_test::versionInfoWithProductVersion ("7.7", "04090000")));
    char out[256] = {};
    EXPECT_EQ (HID_GetDriverVersion (3, out), 1);
    EXPECT_STREQ (out, "7.7");
}

// A 400-char version goes into a 300-byte buffer pre-filled with 'x'. The result is the first 255
// chars with the terminator at index 255, and out[256] stays 'x', so at most 256 bytes are
// written.
TEST (DriverVersionExport, CutsAVersionTooLongForTheBuffer)
{
    ScratchRoot root;
    const std::string longVersion (400, '9');
    root.write (tlmAsio, pe_test::peImage (pe_test::versionInfoWithProductVersion (longVersion)));
    char out[300];
    std::memset (out, 'x', sizeof (out));
    EXPECT_EQ (HID_GetDriverVersion (3, out), 1);
    EXPECT_EQ (std::string (out), longVersion.substr (0, 255));
    EXPECT_EQ (out[256], 'x');
}

TEST (DriverVersionExport, TruncatedDriverFilesCountAsMissing)
{
    ScratchRoot root;
    const auto image = pe_test::peImage (pe_test::versionInfoWithProductVersion ("2.0"));
    // Writes prefixes of 0, 37, 74 and so on bytes, each shorter than the full image. Every prefix
    // must read as a missing file: 0 and "".
    for (size_t length = 0; length < image.size(); length += 37)
    {
        SCOPED_TRACE (length);
        root.write (tlmAsio, pe_test::Bytes (image.begin(), image.begin() + std::ptrdiff_t (length)));
        char out[256] = {};
        EXPECT_EQ (HID_GetDriverVersion (3, out), 0);
        EXPECT_STREQ (out, "");
    }
}

TEST (DriverVersionExport, NoBufferNoResult)
{
    ScratchRoot root;
    // A null buffer gives 0, here with nothing written under the root.
    EXPECT_EQ (HID_GetDriverVersion (3, nullptr), 0);
}
} // namespace
