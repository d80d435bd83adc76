/*
 * Lists the machine's audio output devices from the root's audio folder. deviceFolders collects
 * the device subfolders in sorted order, and audioDevices reads the first line of each folder's
 * name, interface-path and guid files into an AudioDevice. A missing file reads as empty text. The
 * interface path is converted from UTF-8 to UTF-16 through decodeUtf8, and hasGuid is false when
 * the guid text does not parse.
 */
#include "AudioDevices.h"

#include "Root.h"
#include "TextFile.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace winport
{
namespace
{
// A missing or unreadable audio folder gives an empty list. stat follows symbolic links, so a link
// to a folder counts as a device, while plain files are skipped.
std::vector<std::string> deviceFolders()
{
    const std::string audio = rootSubPath ("audio");
    std::vector<std::string> folders;
    if (DIR* dir = ::opendir (audio.c_str()))
    {
        while (const dirent* entry = ::readdir (dir))
        {
            const std::string name = entry->d_name;
            struct stat info;
            if (name != "." && name != ".." && ::stat ((audio + "/" + name).c_str(), &info) == 0 && S_ISDIR (info.st_mode))
                folders.push_back (audio + "/" + name);
        }
        ::closedir (dir);
    }
    // Sorts whole paths; since all share the same prefix this is byte order of the folder names,
    // so "10" comes before "2".
    std::sort (folders.begin(), folders.end());
    return folders;
}

// Reads exactly digits hex characters starting at text[at]; callers keep that range inside text.
// "1F" gives 31. Callers pass at most 8 digits, so value fits in 32 bits.
bool parseHex (const std::string& text, size_t at, size_t digits, uint32_t& value)
{
    value = 0;
    for (size_t i = 0; i < digits; ++i)
    {
        const char c = text[at + i];
        if (! std::isxdigit ((unsigned char) c))
            return false;
        value = value * 16 + uint32_t (std::isdigit ((unsigned char) c) ? c - '0' : std::tolower (c) - 'a' + 10);
    }
    return true;
}

// Decodes one UTF-8 sequence at text[at]; advances at.
char32_t decodeUtf8 (const std::string& text, size_t& at)
{
    const auto lead = (unsigned char) text[at++];
    // Classifies the lead byte: 0xxxxxxx needs no continuation bytes, 110xxxxx one, 1110xxxx two,
    // 11110xxx three; a continuation byte or 0xF8 and above is malformed.
    const int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    if (extra < 0)
        return 0xFFFD;

    // Keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07. For C3 A9, 0xC3 & 0x1F = 3, and (3
    // << 6) | 0x29 = 0xE9.
    char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i)
    {
        // A truncated sequence leaves at on the offending byte, so that byte is decoded next
        // instead of being swallowed.
        if (at >= text.size() || ((unsigned char) text[at] >> 6) != 0x2)
            return 0xFFFD;
        code = (code << 6) | ((unsigned char) text[at++] & 0x3F);
    }
    const char32_t smallest[] = { 0, 0x80, 0x800, 0x10000 };
    // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF and UTF-16
    // surrogate values.
    if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0xFFFD;
    return code;
}
} // namespace

bool parseGuid (const std::string& text, GUID& guid)
{
    std::string hex = text;
    // Braces are removed only when both are present and the length is 38; a single brace makes the
    // size check fail.
    if (hex.size() == 38 && hex.front() == '{' && hex.back() == '}')
        hex = hex.substr (1, 36);
    if (hex.size() != 36 || hex[8] != '-' || hex[13] != '-' || hex[18] != '-' || hex[23] != '-')
        return false;

    uint32_t data2, data3, byte;
    // On any failure, guid may already be partly written; callers rely on the return value
    // instead.
    if (! parseHex (hex, 0, 8, guid.Data1) || ! parseHex (hex, 9, 4, data2) || ! parseHex (hex, 14, 4, data3))
        return false;
    guid.Data2 = uint16_t (data2);
    guid.Data3 = uint16_t (data3);

    // Data4 takes the two bytes of the fourth group (offsets 19 and 21), skips the hyphen at 23,
    // then takes the six bytes of the last group.
    const size_t byteAt[8] = { 19, 21, 24, 26, 28, 30, 32, 34 };
    for (int i = 0; i < 8; ++i)
    {
        if (! parseHex (hex, byteAt[i], 2, byte))
            return false;
        guid.Data4[i] = uint8_t (byte);
    }
    return true;
}

std::u16string utf16FromUtf8 (const std::string& text)
{
    std::u16string result;
    for (size_t at = 0; at < text.size();)
    {
        const char32_t code = decodeUtf8 (text, at);
        // A supplementary code point becomes a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
        // which gives D83D then DE00.
        if (code >= 0x10000)
        {
            result += char16_t (0xD800 + ((code - 0x10000) >> 10));
            result += char16_t (0xDC00 + ((code - 0x10000) & 0x3FF));
        }
        else
        {
            result += char16_t (code);
        }
    }
    return result;
}

std::vector<AudioDevice> audioDevices()
{
    std::vector<AudioDevice> devices;
    for (const std::string& folder : deviceFolders())
    {
        // Value-initialisation leaves hasGuid false and guid zeroed if a later step writes
        // nothing.
        AudioDevice device {};
        device.name = readFirstLine (folder + "/name").value_or ("");
        device.interfacePath = utf16FromUtf8 (readFirstLine (folder + "/interface-path").value_or (""));
        device.hasGuid = parseGuid (readFirstLine (folder + "/guid").value_or (""), device.guid);
        devices.push_back (device);
    }
    return devices;
}
} // namespace winport
