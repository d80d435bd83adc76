// Device nodes with garbled or missing files: every Windows call on them ends
// with a clear result, never a crash or a hang.
#include "ScratchRoot.h"

#include <windows.h>
#include <hidsdi.h>
#include <setupapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Interface path that listed cases write into hid/path and that CreateFileA then opens; every case
// that expects an interface must end up resolving exactly this path.
const std::string hidPath = "\\\\?\\hid#vid_3333&pid_4444#1&0&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// One parameter of the test: the files laid out for a single device node, and the four outcomes
// the Windows calls must give for them.
struct GarbledNode
{
    const char* name;
    // Pairs of path relative to devices/n/ and exact contents; every case includes an empty
    // "present" file.
    std::vector<std::pair<std::string, std::string>> files; // below devices/n/
    // Also decides the second half of the test: an unlisted node must not open by hidPath at all,
    // and the HidD checks are skipped.
    bool listed;     // its HID interface is enumerated
    bool hasIds;     // SPDRP_HARDWAREID answers
    bool identified; // HidD_GetAttributes succeeds
    bool described;  // HidD_GetPreparsedData succeeds
};

// Built with an explicit length of 13 because the bytes hold NULs; constructing from the literal
// alone would stop at the first one.
const std::string binary ("\x01\x00\xff\n\x00\x00USB\\X\r\n", 13);

// The expectations follow from the files. For example, HidPathOverlong has a hid/path file yet is
// unlisted. HidPathWithTrailingBlanks is listed, so the blanks do not stop hidPath from opening.
// DescriptorOnlyOpensACollection is the only case with identified true, yet it is still not
// described.
const GarbledNode cases[] = {
    { "NoFilesButPresent", { { "present", "" } }, false, false, false, false },
    { "BinaryHardwareIds", { { "hardware-ids", binary }, { "hid/path", hidPath }, { "present", "" } }, true, true, false, false },
    { "BlankHardwareIds", { { "hardware-ids", "\n\r\n\n" }, { "hid/path", hidPath }, { "present", "" } }, true, false, false, false },
    { "AttributesTooShort", { { "hid/path", hidPath }, { "hid/attributes", "12" }, { "present", "" } }, true, false, false, false },
    { "AttributesNotHex", { { "hid/path", hidPath }, { "hid/attributes", "zzzz yyyy xxxx\n" }, { "present", "" } }, true, false, false, false },
    { "AttributesBinary", { { "hid/path", hidPath }, { "hid/attributes", binary }, { "present", "" } }, true, false, false, false },
    { "DescriptorTruncated", { { "hid/path", hidPath }, { "hid/report-descriptor", std::string ("\x06\x00", 2) }, { "present", "" } }, true, false, false, false },
    { "DescriptorEmpty", { { "hid/path", hidPath }, { "hid/report-descriptor", "" }, { "present", "" } }, true, false, false, false },
    { "DescriptorOnlyOpensACollection", { { "hid/path", hidPath }, { "hid/attributes", "3333 4444 0001\n" }, { "hid/report-descriptor", "\xA1\x01" }, { "present", "" } }, true, false, true, false },
    { "HidPathWithTrailingBlanks", { { "hid/path", hidPath + " \t\r\n" }, { "present", "" } }, true, false, false, false },
    { "HidPathOverlong", { { "hid/path", std::string (5000, 'x') }, { "present", "" } }, false, false, false, false },
    { "SocketIsAPlainFile", { { "hid/path", hidPath }, { "hid/socket", "not a socket" }, { "present", "" } }, true, false, false, false },
};

// Empty fixture; it exists only so TEST_P can read a GarbledNode through GetParam().
class GarbledNodeTest : public ::testing::TestWithParam<GarbledNode>
{
};

TEST_P (GarbledNodeTest, EveryCallEndsCleanly)
{
    ScratchRoot root;
    for (const auto& [relative, content] : GetParam().files)
        root.write ("devices/n/" + relative, content);
    // A stray plain file beside the node: the index-1 checks below expect exactly one interface,
    // so this entry must not be enumerated as a device.
    root.write ("devices/not-a-folder", "a plain file where a node folder belongs");

    GUID hid;
    HidD_GetHidGuid (&hid);
    // With DIGCF_DEVICEINTERFACE the GUID selects an interface class, not a setup class.
    HDEVINFO interfaces = SetupDiGetClassDevsA (&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_NE (interfaces, INVALID_HANDLE_VALUE);
    SP_DEVICE_INTERFACE_DATA data {};
    data.cbSize = sizeof data;
    EXPECT_EQ (SetupDiEnumDeviceInterfaces (interfaces, nullptr, &hid, 0, &data) != FALSE, GetParam().listed);
    // Index 1 must fail in every case, so neither the stray file nor the node may add a second
    // interface.
    EXPECT_FALSE (SetupDiEnumDeviceInterfaces (interfaces, nullptr, &hid, 1, &data));
    SetupDiDestroyDeviceInfoList (interfaces);

    HDEVINFO devices = SetupDiGetClassDevsA (nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    ASSERT_NE (devices, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA device {};
    device.cbSize = sizeof device;
    // Index 0 must exist even in unlisted cases such as NoFilesButPresent, where the node has
    // little more than its "present" file.
    ASSERT_TRUE (SetupDiEnumDeviceInfo (devices, 0, &device));
    // The buffer is prefilled with 'x' rather than zeros, so the NULs checked below must have been
    // written by the call.
    std::vector<char> ids (256, 'x');
    DWORD type = 0, size = 0;
    const bool hasIds = SetupDiGetDeviceRegistryPropertyA (devices, &device, SPDRP_HARDWAREID, &type,
                                                           reinterpret_cast<PBYTE> (ids.data()), 256, &size) != FALSE;
    EXPECT_EQ (hasIds, GetParam().hasIds);
    if (hasIds)
    {
        // SPDRP_HARDWAREID is a multi-string that ends in two NULs. size counts the bytes written,
        // and being at least 2 keeps ids[size - 2] in range. This holds even for the binary
        // hardware-ids case.
        ASSERT_GE (size, 2u);
        EXPECT_EQ (ids[size - 1], '\0');
        EXPECT_EQ (ids[size - 2], '\0');
    }
    SetupDiDestroyDeviceInfoList (devices);

    if (! GetParam().listed)
    {
        // Access 0 asks only to query. Share mode 3 is FILE_SHARE_READ | FILE_SHARE_WRITE.
        EXPECT_EQ (CreateFileA (hidPath.c_str(), 0, 3, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
        return;
    }
    const HANDLE query = CreateFileA (hidPath.c_str(), 0, 3, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE (query, INVALID_HANDLE_VALUE);
    HIDD_ATTRIBUTES attributes {};
    // HidD_GetAttributes reads the caller's Size field, so it is set before the call.
    attributes.Size = sizeof attributes;
    EXPECT_EQ (HidD_GetAttributes (query, &attributes) != FALSE, GetParam().identified);
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    const bool described = HidD_GetPreparsedData (query, &preparsed) != FALSE;
    EXPECT_EQ (described, GetParam().described);
    // Every listed case that cannot be described must report ERROR_INVALID_DATA, not some other
    // failure.
    if (! described)
        EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_INVALID_DATA));
    else
        HidD_FreePreparsedData (preparsed);
    EXPECT_TRUE (CloseHandle (query));

    // No device listens: a connection cannot be made.
    EXPECT_EQ (CreateFileA (hidPath.c_str(), GENERIC_READ | GENERIC_WRITE, 3, nullptr, OPEN_EXISTING, 0, nullptr),
               INVALID_HANDLE_VALUE);
    // The query open of the same path succeeded above, so this error, rather than a not-found one,
    // is what the read/write open must give.
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_DEVICE_NOT_CONNECTED));
}

// Test names come from the case names, so each name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P (Cases, GarbledNodeTest, ::testing::ValuesIn (cases),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
