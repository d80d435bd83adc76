// DirectSound output device enumeration, over the root's audio/<n>/ folders: the
// primary sound driver first (no GUID), then each device with its guid and name.
#pragma once

#include <windows.h>

typedef BOOL (CALLBACK* LPDSENUMCALLBACKA) (LPGUID lpGuid, LPCSTR lpcstrDescription,
                                            LPCSTR lpcstrModule, LPVOID lpContext);

#define DS_OK ((HRESULT)0)
#define DSERR_INVALIDPARAM ((HRESULT)0x80070057L)

// The callback returns FALSE to end the enumeration.
WINPORT_API HRESULT WINAPI DirectSoundEnumerateA (LPDSENUMCALLBACKA lpDSEnumCallback, LPVOID lpContext);
