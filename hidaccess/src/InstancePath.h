// From an audio device's interface path to the registry key of its sibling instance,
// whose interface number and instance part both end in 8. Pure text functions, for the
// 8-bit registry text and the UTF-16 interface path alike.
#pragma once

#include "Platform.h"

#include <cstddef>

// The instance keys live below this key of HKEY_LOCAL_MACHINE; the rewritten path is
// appended as it stands (it begins with a backslash).
constexpr const char* instanceKeyBase = "SYSTEM\\CurrentControlSet\\Enum";

// The value under an ASIO product's key that names a channel's device: channel / 2 in
// decimal, so that the two channels of a pair share it.
constexpr int asioValueNameSize = 16;

inline void AsioValueName (unsigned int channel, char* name)
{
    wsprintfA (name, "%d", static_cast<int> (channel / 2));
}

// Registry text: every byte from 0x60 to 0x7F lowered by 0x20; bytes from 0x80 stay.
inline void UpperCaseRegistryText (char* text)
{
    for (; *text != '\0'; ++text)
    {
        const auto byte = static_cast<unsigned char> (*text);
        if (byte >= 0x60 && byte <= 0x7F)
            *text = static_cast<char> (byte - 0x20);
    }
}

// Interface path: every unit of 0x60 or more lowered by 0x20.
inline void UpperCaseInterfacePath (WCHAR* path)
{
    for (; *path != 0; ++path)
        if (*path >= 0x60)
            *path = static_cast<WCHAR> (*path - 0x20);
}

// First place where the ASCII text what starts in text, or nullptr.
template <typename Char>
Char* FindAsciiText (Char* text, const char* what)
{
    for (; *text != 0; ++text)
    {
        size_t i = 0;
        while (what[i] != '\0' && text[i] == static_cast<Char> (what[i]))
            ++i;
        if (what[i] == '\0')
            return text;
    }
    return nullptr;
}

template <typename Char>
Char* FindCharacter (Char* text, char wanted)
{
    for (; *text != 0; ++text)
        if (*text == static_cast<Char> (wanted))
            return text;
    return nullptr;
}

// Rewrites an upper-cased interface path in place: after the product string, the
// character before the first '#' and before the next '#' become '8', the path ends at
// that second '#', the other '#' become '\'. Returns the path without its first three
// characters (what follows instanceKeyBase), or nullptr when a step finds nothing.
template <typename Char>
Char* RewriteInstancePath (Char* path, const char* product)
{
    Char* productAt = FindAsciiText (path, product);
    if (productAt == nullptr)
        return nullptr;
    Char* first = FindCharacter (productAt, '#');
    if (first == nullptr)
        return nullptr;
    first[-1] = static_cast<Char> ('8');
    Char* second = FindCharacter (first + 1, '#');
    if (second == nullptr)
        return nullptr;
    second[-1] = static_cast<Char> ('8');
    *second = 0;

    for (Char* at = path; *at != 0; ++at)
        if (*at == static_cast<Char> ('#'))
            *at = static_cast<Char> ('\\');

    for (int i = 0; i < 3; ++i)
        if (path[i] == 0)
            return nullptr;
    return path + 3;
}
