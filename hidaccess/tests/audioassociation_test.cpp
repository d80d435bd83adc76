// The audio-device association: the ASIO value names, the upper-casing and the path
// rewrite to the sibling instance key, and the exports over a temporary registry.
#include "../src/InstancePath.h"
#include "../../winport/tests/ScratchRoot.h"

#include "qrv150hid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

TEST_P (AsioValueNameTest, NamesTheChannelPair)
{
    char name[asioValueNameSize] = {};
    AsioValueName (GetParam().channel, name);
    EXPECT_STREQ (name, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P (Channels, AsioValueNameTest, ::testing::Values (
    ValueNameCase { 0, "0" }, ValueNameCase { 1, "0" }, ValueNameCase { 2, "1" }, ValueNameCase { 3, "1" },
    ValueNameCase { 4, "2" }, ValueNameCase { 5, "2" }, ValueNameCase { 21, "10" },
    ValueNameCase { 0xFFFFFFFFu, "2147483647" }));

TEST (UpperCase, RegistryTextLowersOnlyBytesFrom0x60To0x7F)
{
    char text[] = "\\\\?\\usb#vid_1a2b&pid_0140{|}~`\x7f\xe9\xff";
    UpperCaseRegistryText (text);
    EXPECT_STREQ (text, "\\\\?\\USB#VID_1A2B&PID_0140[\\]^@_\xe9\xff");
}

TEST (UpperCase, InterfacePathLowersEveryUnitFrom0x60)
{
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
    std::string path = GetParam().path;
    const char* rewritten = RewriteInstancePath (path.data(), GetParam().product);
    if (GetParam().key == nullptr)
        EXPECT_EQ (rewritten, nullptr);
    else
        EXPECT_STREQ (rewritten, GetParam().key);
}

TEST_P (RewriteTest, Utf16Text)
{
    std::u16string path (GetParam().path, GetParam().path + std::strlen (GetParam().path));
    const WCHAR* rewritten = RewriteInstancePath (reinterpret_cast<WCHAR*> (path.data()), GetParam().product);
    if (GetParam().key == nullptr)
    {
        EXPECT_EQ (rewritten, nullptr);
        return;
    }
    ASSERT_NE (rewritten, nullptr);
    const std::string key = GetParam().key;
    EXPECT_EQ (std::u16string (reinterpret_cast<const char16_t*> (rewritten)), std::u16string (key.begin(), key.end()));
}

INSTANTIATE_TEST_SUITE_P (Paths, RewriteTest, ::testing::ValuesIn (rewriteCases));

// The exports over a registry in a temporary root.
constexpr const char* rbxKey = "registry/HKEY_CURRENT_USER/SOFTWARE/RBX-3100 ASIO/.values/";
constexpr const char* audioPath = "\\\\?\\usb#vid_1a2b&pid_0140&mi_00#7&2f1e&0&0000#{6994ad04-93ef-11d0-a3cc-00a0c9223196}";
constexpr const char* siblingKey = "registry/HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/Enum/USB/VID_1A2B&PID_0140&MI_08/7&2F1E&0&0008/.values/";

class AsioExportTest : public ::testing::Test
{
protected:
    ScratchRoot root;
};

TEST_F (AsioExportTest, UnknownFamiliesHaveNoHidNumber)
{
    root.write (std::string (rbxKey) + "0", audioPath);
    root.write (std::string (siblingKey) + "ParentIdPrefix", "8&1a2b3c&0");
    for (int family : { -1, 0, 2, 4, 38 })
        EXPECT_EQ (HID_GetHIDnoForASIO (family, 0), -1) << family;
}

TEST_F (AsioExportTest, AFoundPrefixStillFindsNoSlotOfAnAsioFamily)
{
    root.write (std::string (rbxKey) + "2", audioPath);
    root.write (std::string (siblingKey) + "ParentIdPrefix", "8&1a2b3c&0");
    EXPECT_EQ (HID_GetHIDnoForASIO (1, 4), -1);
    EXPECT_EQ (HID_GetHIDnoForASIO (1, 5), -1);
}

TEST_F (AsioExportTest, MalformedRegistryDataGivesNoHidNumber)
{
    const std::string tooLong = std::string (audioPath) + std::string (300, 'x');
    root.write (std::string (rbxKey) + "0", tooLong);
    root.write (std::string (rbxKey) + "1", "\\\\?\\usb#vid_1a2b&pid_0140&mi_00");
    root.write (std::string (rbxKey) + "2", "");
    root.write (std::string (rbxKey) + "3", std::string (260, 'a'));
    root.write (std::string (rbxKey) + "4", std::string ("\0\0\0", 3));
    root.write (std::string (siblingKey) + "ParentIdPrefix", std::string (400, 'p'));
    for (unsigned int channel = 0; channel < 12; ++channel)
        EXPECT_EQ (HID_GetHIDnoForASIO (1, channel), -1) << channel;
    EXPECT_EQ (HID_GetHIDnoForASIO (3, 0), -1);
}

TEST (DirectSoundExport, HidNumbersOutsideTheTableGiveZeroGuids)
{
    ScratchRoot root;
    GUID first, second;
    for (int hidNo : { -1, 128, 200 })
    {
        std::memset (&first, 0xAB, sizeof (first));
        std::memset (&second, 0xAB, sizeof (second));
        EXPECT_EQ (HID_GetDirectSoundGUID (hidNo, &first, &second), 0);
        EXPECT_EQ (first.Data1, 0u);
        EXPECT_EQ (second.Data4[7], 0u);
    }
    EXPECT_EQ (HID_GetDirectSoundGUID (200, nullptr, nullptr), 0);
}

TEST (DirectSoundExport, ASlotWithoutADeviceGivesZeroGuids)
{
    ScratchRoot root;
    GUID first, second;
    std::memset (&first, 0xAB, sizeof (first));
    std::memset (&second, 0xAB, sizeof (second));
    EXPECT_EQ (HID_GetDirectSoundGUID (0, &first, &second), 0);
    EXPECT_EQ (first.Data1, 0u);
    EXPECT_EQ (second.Data1, 0u);
}
} // namespace
