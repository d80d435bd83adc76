// Runs the driver-version and audio-association exports over a machine that the input
// describes: registry values, audio output devices, driver files and the system version,
// beside one controller. They must never crash, and what they report must stay within
// its bounds.
//
// The input is a list of records: a tag byte, a 16-bit little-endian length and that many
// bytes. The tag (modulo 12) says where the bytes go:
//   0      system/version
//   1, 2   a value of HKCU\SOFTWARE\RBX-3100 ASIO or \TLM-220 ASIO; the first byte
//          (modulo 4) names it "0" to "3", the rest is its data
//   3      ParentIdPrefix under HKLM\SYSTEM\CurrentControlSet\Enum\<key>: the bytes up to
//          the first NUL are the key ('\' separated), the rest is the value
//   4 to 6 the name, interface-path or guid of audio device <first byte modulo 4>
//   7 to 11 the driver files RBXCdc.sys, RBXAudio.sys, WNQDMidi.sys, RBX-3100_Asio.dll
//          and TLM-220_Asio.dll
#include "../../winport/fuzz/FuzzRoot.h"
#include "qrv150hid.h"
#include "qrv150sim/DeviceIdentity.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// The controller's interface path holds the prefix "8&1a2b3c&0" of the seeds' sibling.
const char* const controllerInstance = "8&1a2b3c&0&0000";

const char* const driverFiles[] = {
    "windows/System32/Drivers/RBXCdc.sys",
    "windows/System32/Drivers/RBXAudio.sys",
    "windows/System32/Drivers/WNQDMidi.sys",
    "windows/System32/RBX-3100_Asio.dll",
    "windows/System32/TLM-220_Asio.dll",
};

void check (bool holds)
{
    if (! holds)
        std::abort();
}

std::string lines (const std::vector<std::string>& texts)
{
    std::string joined;
    for (const auto& text : texts)
        joined += text + "\n";
    return joined;
}

// A root with one present controller whose node stays; the machine's other parts are
// made afresh for each input.
const FuzzRoot& root()
{
    const FuzzRoot& scratch = FuzzRoot::get();
    static const bool made = [&scratch] {
        qrv150sim::DeviceIdentity id = qrv150sim::controllerIdentity (0);
        id.instance = controllerInstance;
        const std::string node = "devices/" + id.nodeName + "/";
        scratch.write (node + "hardware-ids", lines (id.effectiveHardwareIds()));
        scratch.write (node + "usb-path", id.usbPath() + "\n");
        scratch.write (node + "hid/path", id.hidPath() + "\n");
        scratch.write (node + "hid/attributes", std::string ("7C5D 0026 0102\n"));
        scratch.write (node + "hid/report-descriptor", id.effectiveReportDescriptor());
        scratch.write (node + "present", std::string());
        return true;
    }();
    (void) made;
    return scratch;
}

// A key path of the input as folders: no empty, "." or ".." parts, no '/' inside one.
std::string keyFolders (const std::string& key)
{
    std::string folders, part;
    auto flush = [&] {
        if (! part.empty() && part != "." && part != ".." && folders.size() + part.size() < 200)
            folders += "/" + part;
        part.clear();
    };
    for (char c : key)
    {
        if (c == '\\' || c == '/')
            flush();
        else
            part += (c == 0 ? '_' : c);
    }
    flush();
    return folders;
}

void place (int tag, const std::string& bytes)
{
    const std::string head = bytes.empty() ? std::string() : bytes.substr (1);
    const char first = bytes.empty() ? 0 : bytes[0];
    const std::string index = std::to_string ((unsigned char) first % 4);
    switch (tag)
    {
        case 0: root().write ("system/version", bytes); break;
        case 1: root().write ("registry/HKEY_CURRENT_USER/SOFTWARE/RBX-3100 ASIO/.values/" + index, head); break;
        case 2: root().write ("registry/HKEY_CURRENT_USER/SOFTWARE/TLM-220 ASIO/.values/" + index, head); break;
        case 3:
        {
            const size_t end = std::min (bytes.find ('\0'), bytes.size());
            const std::string value = end < bytes.size() ? bytes.substr (end + 1) : std::string();
            root().write ("registry/HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/Enum" + keyFolders (bytes.substr (0, end))
                              + "/.values/ParentIdPrefix", value);
            break;
        }
        case 4: root().write ("audio/" + index + "/name", head); break;
        case 5: root().write ("audio/" + index + "/interface-path", head); break;
        case 6: root().write ("audio/" + index + "/guid", head); break;
        default: root().write (driverFiles[tag - 7], bytes); break;
    }
}

void makeMachine (const uint8_t* data, size_t size)
{
    for (const char* part : { "registry", "audio", "windows", "system" })
        std::filesystem::remove_all (root().path (part));
    for (size_t at = 0; at + 3 <= size;)
    {
        const int tag = data[at] % 12;
        const size_t length = std::min<size_t> (data[at + 1] | (data[at + 2] << 8), size - at - 3);
        place (tag, std::string (reinterpret_cast<const char*> (data + at + 3), length));
        at += 3 + length;
    }
}

void queryDriverVersions()
{
    for (int family = 0; family <= 4; ++family)
    {
        char out[256];
        std::memset (out, 0x7F, sizeof out);
        const int result = HID_GetDriverVersion (family, out);
        check (result == 0 || result == 1);
        check (std::memchr (out, 0, sizeof out) != nullptr);
    }
}

void queryAudio()
{
    for (int family : { 1, 3 })
        for (unsigned channel = 0; channel < 8; channel += 2)
        {
            const int hidNo = HID_GetHIDnoForASIO (family, channel);
            check (hidNo == -1); // no slot ever has the type of another product
        }
    GUID first, second;
    const int duplicate = HID_GetDirectSoundGUID (0, &first, &second);
    check (duplicate == 0 || duplicate == 1);
    check (HID_GetDirectSoundGUID (1, &first, &second) == 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    makeMachine (data, size);
    queryDriverVersions();
    queryAudio();
    return 0;
}
