// The machine's audio output devices: the root's audio/<n>/ folders in byte order of <n>,
// each with the text files name, interface-path and guid.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace winport
{
struct AudioDevice
{
    std::string name;
    std::u16string interfacePath;
    bool hasGuid;
    GUID guid;
};

std::vector<AudioDevice> audioDevices();

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", the braces optional.
bool parseGuid (const std::string& text, GUID& guid);

// UTF-8 to UTF-16; malformed bytes become U+FFFD.
std::u16string utf16FromUtf8 (const std::string& text);
} // namespace winport
