// The DirectSound enumeration callback of the audio refresh (RefreshAudioAssociation,
// declared with the global state).
#pragma once

#include "Platform.h"

// Records the endpoint of a DirectSound device with every controller slot whose HID path
// holds the parent-id prefix of the device's sibling instance; non-zero goes on.
BOOL CALLBACK DirectSoundEnumProc (LPGUID guid, LPCSTR description, LPCSTR module, LPVOID context);
