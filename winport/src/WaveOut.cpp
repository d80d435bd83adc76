// waveOut device count, capabilities and interface paths from the root's audio/.
#include "AudioDevices.h"

#include <mmsystem.h>

#include <cstring>

namespace
{
// The id is a position in the list audioDevices returns, fetched anew on each call, so ids follow
// the current list.
bool findDevice (UINT_PTR id, winport::AudioDevice& device)
{
    const auto devices = winport::audioDevices();
    if (id >= devices.size())
        return false;
    device = devices[id];
    return true;
}

// sizeOut carries the address of a ULONG as an integer; the size counts the terminating NUL, so a
// 10-unit path gives 22 bytes.
MMRESULT interfaceSize (const winport::AudioDevice& device, DWORD_PTR sizeOut)
{
    if (sizeOut == 0)
        return MMSYSERR_INVALPARAM;
    *reinterpret_cast<ULONG*> (sizeOut) = ULONG ((device.interfacePath.size() + 1) * sizeof (WCHAR));
    return MMSYSERR_NOERROR;
}

MMRESULT interfacePath (const winport::AudioDevice& device, DWORD_PTR buffer, DWORD_PTR bufferBytes)
{
    const size_t needed = (device.interfacePath.size() + 1) * sizeof (WCHAR);
    if (buffer == 0)
        return MMSYSERR_INVALPARAM;
    // A buffer that is too small is left unwritten and the caller gets MMSYSERR_MOREDATA, so the
    // size query should come first.
    if (bufferBytes < needed)
        return MMSYSERR_MOREDATA;
    // needed includes the terminating NUL, so the path is copied complete with its terminator.
    std::memcpy (reinterpret_cast<void*> (buffer), device.interfacePath.c_str(), needed);
    return MMSYSERR_NOERROR;
}
} // namespace

WINPORT_API UINT WINAPI waveOutGetNumDevs (void)
{
    return UINT (winport::audioDevices().size());
}

WINPORT_API MMRESULT WINAPI waveOutGetDevCapsA (UINT_PTR uDeviceID, LPWAVEOUTCAPSA pwoc, UINT cbwoc)
{
    if (pwoc == nullptr || cbwoc < sizeof (WAVEOUTCAPSA))
        return MMSYSERR_INVALPARAM;
    winport::AudioDevice device;
    if (! findDevice (uDeviceID, device))
        return MMSYSERR_BADDEVICEID;

    WAVEOUTCAPSA caps {};
    // caps is zero-filled and at most MAXPNAMELEN - 1 bytes are copied, so even a truncated name
    // keeps its terminating NUL.
    std::strncpy (caps.szPname, device.name.c_str(), MAXPNAMELEN - 1);
    // Only the name and the channel count are filled in; every other field stays zero.
    caps.wChannels = 2;
    std::memcpy (pwoc, &caps, sizeof (caps));
    return MMSYSERR_NOERROR;
}

WINPORT_API MMRESULT WINAPI waveOutMessage (HWAVEOUT hwo, UINT uMsg, DWORD_PTR dw1, DWORD_PTR dw2)
{
    winport::AudioDevice device;
    // The handle's value is taken as a device index, so it is looked up in the same device list as
    // a device id.
    if (! findDevice (reinterpret_cast<UINT_PTR> (hwo), device))
        return MMSYSERR_BADDEVICEID;

    switch (uMsg)
    {
        case DRV_QUERYDEVICEINTERFACESIZE: return interfaceSize (device, dw1);
        case DRV_QUERYDEVICEINTERFACE: return interfacePath (device, dw1, dw2);
        default: return MMSYSERR_NOTSUPPORTED;
    }
}
