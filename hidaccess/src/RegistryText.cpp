#include "RegistryText.h"

#include <cstring>

HKEY OpenRegKey (HKEY root, const char* subKey)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA (root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

void ReadRegString (HKEY key, const char* valueName, char* buffer)
{
    if (key == nullptr)
        return;

    // Read aside: a failed or too long read must not touch the caller's buffer.
    char value[registryTextSize] = {};
    DWORD size = sizeof (value);
    if (RegQueryValueExA (key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*> (value), &size) != ERROR_SUCCESS
        || size > sizeof (value))
        return;

    // Stored text need not end in a NUL; without one it needs a byte more.
    if (std::memchr (value, '\0', size) == nullptr)
    {
        if (size == sizeof (value))
            return;
        value[size] = '\0';
    }
    std::memcpy (buffer, value, std::strlen (value) + 1);
}

void CloseRegKey (HKEY key)
{
    if (key != nullptr)
        RegCloseKey (key);
}
