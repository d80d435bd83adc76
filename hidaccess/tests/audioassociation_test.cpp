// The audio-device association: the ASIO value names, the upper-casing and the path
// rewrite to the sibling instance key, and the exports over a temporary registry.
#include "../src/InstancePath.h"
#include "../../winport/tests/ScratchRoot.h"
#include "LibraryFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
struct ValueNameCase
{
    unsigned int channel;
    const char* name;
};

class AsioValueNameTest : public ::testing::TestWithParam<ValueNameCase>
{
};

// Channels go in pairs: each name is the channel halved, rounded down, as unsigned decimal, so 21
// gives "10" and 0xFFFFFFFF gives "2147483647".
TEST_P (AsioValueNameTest, NamesTheChannelPair)
{
    // Zeroed first, so a call that writes nothing compares as empty text instead of as stray stack
    // bytes.
    char name[asioValueNameSize] = {};
    AsioValueName (GetParam().channel, name);
    EXPECT_STREQ (name, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P (Channels, AsioValueNameTest, ::testing::Values (
    ValueNameCase { 0, "0" }, ValueNameCase { 1, "0" }, ValueNameCase { 2, "1" }, ValueNameCase { 3, "1" },
    ValueNameCase { 4, "2" }, ValueNameCase { 5, "2" }, ValueNameCase { 21, "10" },
    ValueNameCase { 0xFFFFFFFFu, "2147483647" }));

// Only bytes 0x60 to 0x7F lose 0x20: letters become capitals, '{|}~' become '[\]^', '`' becomes
// '@' and 0x7F becomes '_', while 0xE9 and 0xFF stay as they are.
TEST (UpperCase, RegistryTextLowersOnlyBytesFrom0x60To0x7F)
{
    char text[] = "\\\\?\\usb#vid_1a2b&pid_0140{|}~`\x7f\xe9\xff";
    UpperCaseRegistryText (text);
    EXPECT_STREQ (text, "\\\\?\\USB#VID_1A2B&PID_0140[\\]^@_\xe9\xff");
}

// Unlike the eight-bit form, every unit from 0x60 up loses 0x20 here, so U+00E9 becomes U+00C9 and
// U+0160 becomes U+0140.
TEST (UpperCase, InterfacePathLowersEveryUnitFrom0x60)
{
    // A char16_t literal keeps the expected value comparable as std::u16string; the cast relies on
    // WCHAR being 16 bits wide on Windows.
    char16_t path[] = u"\\\\?\\usb#{x}\u00e9\u0160";
    UpperCaseInterfacePath (reinterpret_cast<WCHAR*> (path));
    EXPECT_EQ (std::u16string (path), u"\\\\?\\USB#[X]\u00c9\u0140");
}

struct RewriteCase
{
    const char* path;     // upper-cased
    const char* product;
    const char* key;      // nullptr: no key
};

void PrintTo (const RewriteCase& c, std::ostream* out)
{
    *out << c.path;
}

// Traced from the first case: the first three characters are dropped, '#' becomes '\', and the
// character before each of the two '#' after the product becomes '8' (MI_00 to MI_08, 0000 to
// 0008). The key ends at the second '#'. With fewer than two marks after the product, or without
// the product, there is no key. In "##" the second '8' overwrites the first mark.
const RewriteCase rewriteCases[] = {
    { "\\\\?\\USB#VID_1A2B&PID_0140&MI_00#7&2F1E&0&0000#{6994AD04-93EF-11D0-A3CC-00A0C9223196}\\GLOBAL", "PID_0140",
      "\\USB\\VID_1A2B&PID_0140&MI_08\\7&2F1E&0&0008" },
    { "\\\\?\\USB#VID_1A2B&PID_0143&MI_01#8&AB&0&0001#{GUID}", "PID_0143", "\\USB\\VID_1A2B&PID_0143&MI_08\\8&AB&0&0008" },
    { "\\\\?\\USB#VID_1A2B&PID_0140#5&1#{GUID}", "PID_0140", "\\USB\\VID_1A2B&PID_0148\\5&8" },
    { "\\\\?\\USB#VID_1A2B&PID_0140&MI_00#7&2F1E&0&0000", "PID_0140", nullptr },
    { "\\\\?\\USB#VID_1A2B&PID_0140&MI_00", "PID_0140", nullptr },
    { "\\\\?\\USB#VID_1A2B&PID_0141&MI_00#7&2F1E&0&0000#{GUID}", "PID_0140", nullptr },
    { "\\\\?\\USB#VID_1A2B&PID_0140&MI_00##{GUID}", "PID_0140", "\\USB\\VID_1A2B&PID_0140&MI_088" },
    { "PID_0140#A#", "PID_0140", "_0148\\8" },
    { "", "PID_0140", nullptr },
};

class RewriteTest : public ::testing::TestWithParam<RewriteCase>
{
};

TEST_P (RewriteTest, EightBitText)
{
    // A writable copy, since RewriteInstancePath takes a non-const pointer.
    std::string path = GetParam().path;
    const char* rewritten = RewriteInstancePath (path.data(), GetParam().product);
    if (GetParam().key == nullptr)
        EXPECT_EQ (rewritten, nullptr);
    else
        EXPECT_STREQ (rewritten, GetParam().key);
}

TEST_P (RewriteTest, Utf16Text)
{
    // Widened byte by byte, which holds because every case path is ASCII.
    std::u16string path (GetParam().path, GetParam().path + std::strlen (GetParam().path));
    const WCHAR* rewritten = RewriteInstancePath (reinterpret_cast<WCHAR*> (path.data()), GetParam().product);
    if (GetParam().key == nullptr)
    {
        EXPECT_EQ (rewritten, nullptr);
        return;
    }
    // ASSERT stops the test here so a null result is never read as text.
    ASSERT_NE (rewritten, nullptr);
    const std::string key = GetParam().key;
    EXPECT_EQ (std::u16string (reinterpret_cast<const char16_t*> (rewritten)), std::u16string (key.begin(), key.end()));
}

INSTANTIATE_TEST_SUITE_P (Paths, RewriteTest, ::testing::ValuesIn (rewriteCases));

// The exports over a registry, audio devices and virtual controllers in a temporary root.
constexpr const char* rbxValues = "registry/HKEY_CURRENT_USER/SOFTWARE/RBX-3100 ASIO/.values/";
// Upper-cased and rewritten as in the first rewrite case, this path names the key below
// lineInSibling, where the parent prefix is written.
constexpr const char* lineInPath = "\\\\?\\usb#vid_1a2b&pid_0140&mi_00#7&2f1e&0&0000#{6994ad04-93ef-11d0-a3cc-00a0c9223196}";
constexpr const char* lineInSibling = "registry/HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/Enum/USB/VID_1A2B&PID_0140&MI_08/7&2F1E&0&0008/.values/ParentIdPrefix";
constexpr const char* asioPath = "\\\\?\\usb#vid_1a2b&pid_0143&mi_01#9&ab&0&0001#{6994ad04-93ef-11d0-a3cc-00a0c9223196}";
constexpr const char* asioSibling = "registry/HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/Enum/USB/VID_1A2B&PID_0143&MI_08/9&AB&0&0008/.values/ParentIdPrefix";
constexpr const char* parentIdPrefix = "8&1a2b3c&0";
// Starts with parentIdPrefix; the case prefix_not_in_hid_path swaps it for an instance without
// that prefix and gets no GUIDs.
constexpr const char* childInstance = "8&1a2b3c&0&0000";

constexpr const char* guid1 = "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";
constexpr const char* guid2 = "{11111111-2222-3333-4444-555555555555}";
constexpr const char* guid3 = "{99999999-8888-7777-6666-555555555555}";

// Data1 of a GUID text, which tells the test's GUIDs apart; 0 for none.
uint32_t data1Of (const char* guid)
{
    // substr (1, 8) skips the opening brace and takes the eight hex digits of Data1.
    return guid == nullptr ? 0 : uint32_t (std::stoul (std::string (guid).substr (1, 8), nullptr, 16));
}

class AssociationTest : public hidtest::LibraryTest
{
protected:
    // Places content at a path relative to the fixture's scratch root.
    void write (const std::string& relative, const std::string& content) { writeRootFile (root.path(), relative, content); }

    void addAudioDevice (int index, const std::string& name, const std::string& path, const std::string& guid)
    {
        // Each audio device is three files under audio/<index>/: its name, its interface path and
        // its GUID.
        const std::string folder = "audio/" + std::to_string (index) + "/";
        write (folder + "name", name);
        write (folder + "interface-path", path);
        write (folder + "guid", guid);
    }

    void plugControllerWithInstance (int index, const std::string& instance)
    {
        // Only the instance is replaced, so a case can make it start with the parent prefix or
        // not.
        qrv150sim::DeviceIdentity identity = qrv150sim::controllerIdentity (index);
        identity.instance = instance;
        addDevice (identity);
    }
};

struct AudioDevice
{
    const char* name;
    const char* path;
    const char* guid;
};

struct AssociationCase
{
    const char* name;
    std::vector<AudioDevice> audio;
    const char* controllerInstance;
    const char* systemVersion;
    // Each expected GUID is compared by Data1 only, through data1Of.
    const char* first;   // expected GUID of slot 0, nullptr for zero
    const char* second;
    // The value HID_GetDirectSoundGUID is expected to return.
    int duplicate;
};

void PrintTo (const AssociationCase& c, std::ostream* out)
{
    *out << c.name;
}

class DirectSoundAssociationTest : public AssociationTest, public ::testing::WithParamInterface<AssociationCase>
{
};

TEST_P (DirectSoundAssociationTest, RecordsEndpointsOfTheSiblingAudioDevice)
{
    const AssociationCase& c = GetParam();
    // Both sibling keys hold the same prefix, so the cases differ only in audio devices, instance
    // and system version.
    write (lineInSibling, parentIdPrefix);
    write (asioSibling, parentIdPrefix);
    write ("system/version", c.systemVersion);
    for (size_t i = 0; i < c.audio.size(); ++i)
        addAudioDevice (int (i), c.audio[i].name, c.audio[i].path, c.audio[i].guid);
    plugControllerWithInstance (0, c.controllerInstance);

    GUID first, second;
    EXPECT_EQ (HID_GetDirectSoundGUID (0, &first, &second), c.duplicate);
    EXPECT_EQ (first.Data1, data1Of (c.first));
    EXPECT_EQ (second.Data1, data1Of (c.second));

    // Slot 1 has no controller, so it gets 0 and a zero first GUID.
    EXPECT_EQ (HID_GetDirectSoundGUID (1, &first, &second), 0);
    EXPECT_EQ (first.Data1, 0u);
}

// From the cases: a second endpoint with a new description fills the second GUID. One that repeats
// the first or second description is not recorded and makes the call return 1. A third new
// description is dropped and the call still returns 0. The last two system versions leave both
// GUIDs zero.
const AssociationCase associationCases[] = {
    { "one_endpoint", { { "Line (RBX-3100)", lineInPath, guid1 } }, childInstance, "2 10 0", guid1, nullptr, 0 },
    { "asio_product", { { "ASIO (TLM-220)", asioPath, guid2 } }, childInstance, "2 5 1", guid2, nullptr, 0 },
    { "two_endpoints", { { "Line (RBX-3100)", lineInPath, guid1 }, { "Phones (RBX-3100)", lineInPath, guid2 } },
      childInstance, "2 10 0", guid1, guid2, 0 },
    { "first_description_again", { { "Line (RBX-3100)", lineInPath, guid1 }, { "Line (RBX-3100)", lineInPath, guid2 } },
      childInstance, "2 10 0", guid1, nullptr, 1 },
    { "second_description_again",
      { { "Line (RBX-3100)", lineInPath, guid1 }, { "Phones (RBX-3100)", lineInPath, guid2 }, { "Phones (RBX-3100)", lineInPath, guid3 } },
      childInstance, "2 10 0", guid1, guid2, 1 },
    { "third_description_dropped",
      { { "Line (RBX-3100)", lineInPath, guid1 }, { "Phones (RBX-3100)", lineInPath, guid2 }, { "Main (RBX-3100)", lineInPath, guid3 } },
      childInstance, "2 10 0", guid1, guid2, 0 },
    { "primary_driver_only", { { "Primary Sound Driver", lineInPath, "no guid" } }, childInstance, "2 10 0", nullptr, nullptr, 0 },
    { "prefix_not_in_hid_path", { { "Line (RBX-3100)", lineInPath, guid1 } }, "8&ffff&0&0000", "2 10 0", nullptr, nullptr, 0 },
    { "other_product", { { "Line", "\\\\?\\usb#vid_1a2b&pid_0141&mi_00#7&2f1e&0&0000#{x}", guid1 } }, childInstance, "2 10 0", nullptr, nullptr, 0 },
    { "one_mark_only", { { "Line", "\\\\?\\usb#vid_1a2b&pid_0140&mi_00", guid1 } }, childInstance, "2 10 0", nullptr, nullptr, 0 },
    { "no_sibling_key", { { "Line", "\\\\?\\usb#vid_1a2b&pid_0140&mi_02#7&ffff&0&0002#{x}", guid1 } }, childInstance, "2 10 0", nullptr, nullptr, 0 },
    { "empty_path", { { "Line", "", guid1 } }, childInstance, "2 10 0", nullptr, nullptr, 0 },
    { "before_windows_2000", { { "Line (RBX-3100)", lineInPath, guid1 } }, childInstance, "2 4 0", nullptr, nullptr, 0 },
    { "windows_98", { { "Line (RBX-3100)", lineInPath, guid1 } }, childInstance, "1 4 10  A", nullptr, nullptr, 0 },
};

// The case name becomes the test name's suffix, so a failure names its case.
INSTANTIATE_TEST_SUITE_P (Devices, DirectSoundAssociationTest, ::testing::ValuesIn (associationCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (AssociationTest, EveryInterfaceOfTheDeviceGetsTheEndpoint)
{
    write (lineInSibling, parentIdPrefix);
    addAudioDevice (0, "Line (RBX-3100)", lineInPath, guid1);
    // Both instances start with the parent prefix, so both slots match the one audio device.
    plugControllerWithInstance (0, "8&1a2b3c&0&0000");
    plugControllerWithInstance (1, "8&1a2b3c&0&0001");

    for (int hidNo : { 0, 1 })
    {
        GUID first, second;
        EXPECT_EQ (HID_GetDirectSoundGUID (hidNo, &first, nullptr), 0);
        EXPECT_EQ (first.Data1, data1Of (guid1));
        // Filled with 0xAB first, so a zero Data1 shows the call wrote the GUID rather than left
        // it.
        std::memset (&second, 0xAB, sizeof (second));
        EXPECT_EQ (HID_GetDirectSoundGUID (hidNo, nullptr, &second), 0);
        EXPECT_EQ (second.Data1, 0u);
    }
}

TEST_F (AssociationTest, ADescriptionLongerThanTheWaveNameMatchesNoWaveDevice)
{
    // waveOut names are cut to 31 characters; DirectSound gives the whole description.
    write (lineInSibling, parentIdPrefix);
    // 41 characters, longer than the 31 that waveOut names keep.
    addAudioDevice (0, "Line In and Main Outputs (RBX-3100 Audio)", lineInPath, guid1);
    plugControllerWithInstance (0, childInstance);
    GUID first;
    EXPECT_EQ (HID_GetDirectSoundGUID (0, &first, nullptr), 0);
    EXPECT_EQ (first.Data1, 0u);
}

TEST_F (AssociationTest, HidNumbersOutsideTheTableGiveZeroGuids)
{
    GUID first, second;
    // 128 is the first number past slotCount; -1 and 200 also fall outside the table.
    for (int hidNo : { -1, 128, 200 })
    {
        std::memset (&first, 0xAB, sizeof (first));
        std::memset (&second, 0xAB, sizeof (second));
        EXPECT_EQ (HID_GetDirectSoundGUID (hidNo, &first, &second), 0);
        EXPECT_EQ (first.Data1, 0u);
        // With the 0xAB fill, a zero last byte shows the whole GUID was cleared, not just Data1.
        EXPECT_EQ (second.Data4[7], 0u);
    }
    // Null pointers with a number outside the table are accepted and return 0.
    EXPECT_EQ (HID_GetDirectSoundGUID (200, nullptr, nullptr), 0);
}

TEST_F (AssociationTest, AsioLookupRescansOnlyAfterItsRegistryReadsSucceed)
{
    // This rescans an empty set, so the controller plugged next stays unseen until something
    // rescans.
    EXPECT_EQ (HID_GetDeviceCount(), 0);
    plugControllerWithInstance (0, childInstance);
    write (lineInSibling, parentIdPrefix);

    // Channels 4 and 5 name value "2", which is missing yet: no rescan.
    write (std::string (rbxValues) + "0", lineInPath);
    EXPECT_EQ (HID_GetHIDnoForASIO (1, 5), -1);
    // HID_GetDeviceType does not rescan, so -1 here shows the lookup did not rescan either.
    EXPECT_EQ (HID_GetDeviceType (0), -1);

    // With it, the lookup rescans, and still finds no slot of type 1.
    write (std::string (rbxValues) + "2", lineInPath);
    // Channel 4 also names value "2". The rescan records the controller as type 38, but family 1
    // matches no slot of that type.
    EXPECT_EQ (HID_GetHIDnoForASIO (1, 4), -1);
    EXPECT_EQ (HID_GetDeviceType (0), 38);
}

TEST_F (AssociationTest, UnknownFamiliesHaveNoHidNumberAndNoRescan)
{
    EXPECT_EQ (HID_GetDeviceCount(), 0);
    plugControllerWithInstance (0, childInstance);
    write (std::string (rbxValues) + "0", lineInPath);
    write (lineInSibling, parentIdPrefix);
    // Each listed family gets -1 before any rescan, as the type of slot 0 then shows.
    for (int family : { -1, 0, 2, 4, 38 })
        EXPECT_EQ (HID_GetHIDnoForASIO (family, 0), -1) << family;
    EXPECT_EQ (HID_GetDeviceType (0), -1);
}

TEST_F (AssociationTest, MalformedRegistryDataGivesNoHidNumberAndNoRescan)
{
    EXPECT_EQ (HID_GetDeviceCount(), 0);
    plugControllerWithInstance (0, childInstance);
    // Value 0 is its path plus 300 characters; value 1 has no mark after the product; value 2 is
    // empty.
    write (std::string (rbxValues) + "0", std::string (lineInPath) + std::string (300, 'x'));
    write (std::string (rbxValues) + "1", "\\\\?\\usb#vid_1a2b&pid_0140&mi_00");
    write (std::string (rbxValues) + "2", "");
    // 260 characters plus their zero need 261 bytes; value 4 is three zeros, read as empty text.
    write (std::string (rbxValues) + "3", std::string (260, 'a'));
    write (std::string (rbxValues) + "4", std::string ("\0\0\0", 3));
    write (std::string (rbxValues) + "5", lineInPath);
    // Value 5 is a good path, but its sibling prefix is 400 characters long.
    write (lineInSibling, std::string (400, 'p'));
    // Channels 0 to 13 name values "0" to "6"; value "6" is missing.
    for (unsigned int channel = 0; channel < 14; ++channel)
        EXPECT_EQ (HID_GetHIDnoForASIO (1, channel), -1) << channel;
    EXPECT_EQ (HID_GetHIDnoForASIO (3, 0), -1);
    EXPECT_EQ (HID_GetDeviceType (0), -1);
}
} // namespace

namespace
{
// Registry text may be stored without its terminating zero (a stored type makes winport
// hand the bytes out exactly as kept): it is still read whole, and 260 bytes without a
// zero do not fit.
TEST_F (AssociationTest, RegistryTextWithoutItsZeroIsReadWhole)
{
    const std::string rbxTypes = "registry/HKEY_CURRENT_USER/SOFTWARE/RBX-3100 ASIO/.types/";
    EXPECT_EQ (HID_GetDeviceCount(), 0);
    plugControllerWithInstance (0, childInstance);
    write (lineInSibling, parentIdPrefix);
    write (std::string (rbxValues) + "1", std::string (260, 'a'));
    write (rbxTypes + "1", "1");
    // Channel 2 names value "1", whose 260 bytes fill the buffer with no room for a zero.
    EXPECT_EQ (HID_GetHIDnoForASIO (1, 2), -1);
    EXPECT_EQ (HID_GetDeviceType (0), -1);  // 260 bytes without a zero: not read, no rescan

    write (std::string (rbxValues) + "0", lineInPath);
    write (rbxTypes + "0", "1");
    // This shorter path gets a zero after its bytes, is read whole, and the lookup goes on to
    // rescan.
    EXPECT_EQ (HID_GetHIDnoForASIO (1, 0), -1);  // read: the lookup rescans
    EXPECT_EQ (HID_GetDeviceType (0), 38);
}
} // namespace
