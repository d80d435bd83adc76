// DirectSound output enumeration from the root's audio/: the primary sound driver (no
// GUID) first, then every device that has a guid.
#include "AudioDevices.h"

#include <dsound.h>

namespace
{
constexpr const char* primaryDriverName = "Primary Sound Driver";
}

WINPORT_API HRESULT WINAPI DirectSoundEnumerateA (LPDSENUMCALLBACKA lpDSEnumCallback, LPVOID lpContext)
{
    if (lpDSEnumCallback == nullptr)
        return DSERR_INVALIDPARAM;

    auto devices = winport::audioDevices();
    if (devices.empty() || ! lpDSEnumCallback (nullptr, primaryDriverName, "", lpContext))
        return DS_OK;

    for (winport::AudioDevice& device : devices)
        if (device.hasGuid && ! lpDSEnumCallback (&device.guid, device.name.c_str(), "", lpContext))
            break;
    return DS_OK;
}
