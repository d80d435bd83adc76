// waveOut and DirectSound devices from the root's audio/ folders.
#include "ScratchRoot.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Braced GUID text for a device's guid file; the DirectSound test checks its parsed fields.
constexpr const char* firstGuid = "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";

class AudioTest : public ::testing::Test
{
protected:
    // Each device is a subfolder of audio/ holding three one-line files.
    void addDevice (const std::string& folder, const std::string& name, const std::string& path, const std::string& guid)
    {
        root.write ("audio/" + folder + "/name", name + "\n");
        root.write ("audio/" + folder + "/interface-path", path + "\n");
        root.write ("audio/" + folder + "/guid", guid + "\n");
    }

    std::u16string interfacePath (UINT device)
    {
        // A device index cast to a handle, as waveOutMessage takes device IDs that way.
        auto handle = reinterpret_cast<HWAVEOUT> (static_cast<UINT_PTR> (device));
        ULONG size = 0;
        if (waveOutMessage (handle, DRV_QUERYDEVICEINTERFACESIZE, reinterpret_cast<DWORD_PTR> (&size), 0) != MMSYSERR_NOERROR)
            return u"<none>";
        // Bytes halved to WCHARs.
        std::vector<WCHAR> path (size / sizeof (WCHAR));
        EXPECT_EQ (waveOutMessage (handle, DRV_QUERYDEVICEINTERFACE, reinterpret_cast<DWORD_PTR> (path.data()), size),
                   MMRESULT (MMSYSERR_NOERROR));
        EXPECT_EQ (path.back(), u'\0');
        // Building a u16string from WCHAR data requires WCHAR to be char16_t here.
        return std::u16string (path.data());
    }

    ScratchRoot root;
};

struct Enumerated
{
    bool hasGuid;
    GUID guid;
    std::string description;
};

// A null guid, used for the primary driver, is kept as hasGuid false. Returning TRUE asks for the
// next device.
BOOL CALLBACK collect (LPGUID guid, LPCSTR description, LPCSTR module, LPVOID context)
{
    EXPECT_NE (module, nullptr);
    auto* seen = static_cast<std::vector<Enumerated>*> (context);
    seen->push_back ({ guid != nullptr, guid != nullptr ? *guid : GUID {}, description });
    return TRUE;
}

// Counts the call and returns FALSE, which should end the enumeration after one device.
BOOL CALLBACK stopAfterFirst (LPGUID, LPCSTR, LPCSTR, LPVOID context)
{
    ++*static_cast<int*> (context);
    return FALSE;
}

TEST_F (AudioTest, NoAudioFolderMeansNoDevices)
{
    EXPECT_EQ (waveOutGetNumDevs(), 0u);
    WAVEOUTCAPSA caps;
    EXPECT_EQ (waveOutGetDevCapsA (0, &caps, sizeof (caps)), MMRESULT (MMSYSERR_BADDEVICEID));
    std::vector<Enumerated> seen;
    EXPECT_EQ (DirectSoundEnumerateA (collect, &seen), DS_OK);
    EXPECT_TRUE (seen.empty());
}

TEST_F (AudioTest, ListsDevicesInFolderOrderWithNamesAndPaths)
{
    // Folder 1 is written before folder 0, so the expected order comes from the folder names, not
    // from creation.
    addDevice ("1", "Speakers (Second)", "\\\\?\\swd#mmdevapi#second", "{11111111-2222-3333-4444-555555555555}");
    addDevice ("0", "Line (RBX-3100)", "\\\\?\\usb#vid_1234&pid_0140&mi_00#6&1&0&0000#{guid}", firstGuid);
    ASSERT_EQ (waveOutGetNumDevs(), 2u);

    WAVEOUTCAPSA caps;
    ASSERT_EQ (waveOutGetDevCapsA (0, &caps, sizeof (caps)), MMRESULT (MMSYSERR_NOERROR));
    EXPECT_STREQ (caps.szPname, "Line (RBX-3100)");
    ASSERT_EQ (waveOutGetDevCapsA (1, &caps, sizeof (caps)), MMRESULT (MMSYSERR_NOERROR));
    EXPECT_STREQ (caps.szPname, "Speakers (Second)");
    EXPECT_EQ (waveOutGetDevCapsA (2, &caps, sizeof (caps)), MMRESULT (MMSYSERR_BADDEVICEID));
    // A caps size one byte short is refused with MMSYSERR_INVALPARAM, not cut.
    EXPECT_EQ (waveOutGetDevCapsA (0, &caps, sizeof (caps) - 1), MMRESULT (MMSYSERR_INVALPARAM));

    EXPECT_EQ (interfacePath (0), u"\\\\?\\usb#vid_1234&pid_0140&mi_00#6&1&0&0000#{guid}");
    EXPECT_EQ (interfacePath (1), u"\\\\?\\swd#mmdevapi#second");
    EXPECT_EQ (interfacePath (2), u"<none>");
}

TEST_F (AudioTest, CutsLongNamesAsTheSystemDoes)
{
    const std::string longName (40, 'n');
    addDevice ("0", longName, "p", firstGuid);
    WAVEOUTCAPSA caps;
    ASSERT_EQ (waveOutGetDevCapsA (0, &caps, sizeof (caps)), MMRESULT (MMSYSERR_NOERROR));
    // szPname holds MAXPNAMELEN (32) chars with the NUL, so the 40-char name keeps its first 31.
    EXPECT_EQ (std::string (caps.szPname), longName.substr (0, MAXPNAMELEN - 1));
}

TEST_F (AudioTest, InterfacePathNeedsRoomForItsNul)
{
    // The UTF-8 é becomes one UTF-16 unit, so the path is 8 units plus the NUL, 18 bytes.
    addDevice ("0", "Out", "\\\\?\\caf\xc3\xa9", firstGuid);
    EXPECT_EQ (interfacePath (0), u"\\\\?\\caf\u00e9");

    auto handle = reinterpret_cast<HWAVEOUT> (UINT_PTR (0));
    WCHAR small[4];
    // small holds 8 bytes, less than the 18 needed, so the call reports MMSYSERR_MOREDATA.
    EXPECT_EQ (waveOutMessage (handle, DRV_QUERYDEVICEINTERFACE, reinterpret_cast<DWORD_PTR> (small), sizeof (small)),
               MMRESULT (MMSYSERR_MOREDATA));
    // A null size pointer is refused.
    EXPECT_EQ (waveOutMessage (handle, DRV_QUERYDEVICEINTERFACESIZE, 0, 0), MMRESULT (MMSYSERR_INVALPARAM));
    EXPECT_EQ (waveOutMessage (handle, 0x1234, 0, 0), MMRESULT (MMSYSERR_NOTSUPPORTED));
}

TEST_F (AudioTest, DirectSoundListsThePrimaryDriverFirstThenDevicesWithAGuid)
{
    addDevice ("0", "Line (RBX-3100)", "a", firstGuid);
    // Device 1's guid does not parse, so DirectSound skips it. Device 2's guid has no braces and
    // is accepted: 3 entries, with the primary driver first.
    addDevice ("1", "No guid", "b", "not a guid");
    addDevice ("2", "Speakers", "c", "11111111-2222-3333-4444-555555555555");

    std::vector<Enumerated> seen;
    ASSERT_EQ (DirectSoundEnumerateA (collect, &seen), DS_OK);
    ASSERT_EQ (seen.size(), 3u);
    EXPECT_FALSE (seen[0].hasGuid);
    EXPECT_EQ (seen[0].description, "Primary Sound Driver");

    ASSERT_TRUE (seen[1].hasGuid);
    EXPECT_EQ (seen[1].description, "Line (RBX-3100)");
    EXPECT_EQ (seen[1].guid.Data1, 0x0A1B2C3Du);
    EXPECT_EQ (seen[1].guid.Data2, 0x4E5F);
    EXPECT_EQ (seen[1].guid.Data3, 0x6071);
    const uint8_t data4[8] = { 0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9 };
    EXPECT_EQ (std::memcmp (seen[1].guid.Data4, data4, 8), 0);

    ASSERT_TRUE (seen[2].hasGuid);
    EXPECT_EQ (seen[2].description, "Speakers");
    EXPECT_EQ (seen[2].guid.Data1, 0x11111111u);
}

TEST_F (AudioTest, DirectSoundStopsWhenTheCallbackSaysSo)
{
    addDevice ("0", "One", "a", firstGuid);
    addDevice ("1", "Two", "b", firstGuid);
    int calls = 0;
    EXPECT_EQ (DirectSoundEnumerateA (stopAfterFirst, &calls), DS_OK);
    EXPECT_EQ (calls, 1);
    // A null callback is refused before any device is looked at.
    EXPECT_EQ (DirectSoundEnumerateA (nullptr, nullptr), DSERR_INVALIDPARAM);
}
} // namespace
