// Text values of the registry, read into fixed buffers.
#pragma once

#include "Platform.h"

constexpr int registryTextSize = MAX_PATH;

// RegOpenKeyExA with KEY_READ; 0 when the key cannot be opened.
HKEY OpenRegKey (HKEY root, const char* subKey);

// The value as NUL-terminated text into buffer (registryTextSize bytes) when key is
// not 0. A value that cannot be read, or does not fit with its NUL, leaves buffer as
// the caller prepared it.
void ReadRegString (HKEY key, const char* valueName, char* buffer);

// RegCloseKey when key is not 0.
void CloseRegKey (HKEY key);
