// The association of HID interfaces with the audio devices of other products: by ASIO
// channel (HID_GetHIDnoForASIO) and by DirectSound endpoint (HID_GetDirectSoundGUID,
// filled by the audio refresh of each rescan through DirectSoundEnumProc).
#include "AudioAssociation.h"
#include "InstancePath.h"
#include "RegistryText.h"
#include "State.h"
#include "qrv150hid.h"

#include <dsound.h>
#include <mmsystem.h>
#include <mmddk.h>

#include <cstring>

namespace
{
constexpr const char* cdcAudioProduct = "PID_0140";
constexpr const char* asioProduct = "PID_0143";
constexpr const char* parentIdPrefixValue = "ParentIdPrefix";

// wsprintfA never writes more than this, the NUL included.
constexpr int instanceKeySize = 1024;

const char* AsioProductKey (int family)
{
    return family == 1 ? "RBX-3100 ASIO" : "TLM-220 ASIO";
}

const char* AsioProductString (int family)
{
    return family == 1 ? cdcAudioProduct : asioProduct;
}

// The device interface path that the product's ASIO driver keeps for a channel pair.
void ReadAsioDevicePath (int family, unsigned int channel, char* path)
{
    path[0] = '\0';
    HKEY software = OpenRegKey (HKEY_CURRENT_USER, "SOFTWARE");
    if (software != nullptr)
    {
        HKEY product = OpenRegKey (software, AsioProductKey (family));
        if (product != nullptr)
        {
            char valueName[asioValueNameSize];
            AsioValueName (channel, valueName);
            ReadRegString (product, valueName, path);
            CloseRegKey (product);
        }
        if (path[0] != '\0')
            UpperCaseRegistryText (path);
    }
    CloseRegKey (software);
}

// ParentIdPrefix of an instance key into prefix (registryTextSize bytes), or empty. A
// key that wsprintfA had to cut is no key.
void ReadParentIdPrefix (const char* instanceKey, char* prefix)
{
    prefix[0] = '\0';
    if (std::strlen (instanceKey) >= instanceKeySize - 1)
        return;
    HKEY key = OpenRegKey (HKEY_LOCAL_MACHINE, instanceKey);
    ReadRegString (key, parentIdPrefixValue, prefix);
    CloseRegKey (key);
}

bool PathHasPrefix (int hidNo, const char* prefix)
{
    return hidNo < deviceCount && deviceList != nullptr && deviceList[hidNo].path != nullptr
        && std::strstr (deviceList[hidNo].path, prefix) != nullptr;
}

bool IsZeroGuid (const GUID& guid)
{
    static const GUID zero {};
    return std::memcmp (&guid, &zero, sizeof (GUID)) == 0;
}

// Records one DirectSound endpoint with a record. Descriptions are kept cut to the
// record's field; they are compared as kept.
void RecordEndpoint (DeviceRecord& record, const GUID& guid, const char* description)
{
    if (IsZeroGuid (record.endpoint1))
    {
        record.endpoint1 = guid;
        std::memcpy (record.description1, description, descriptionSize);
    }
    else if (std::strcmp (record.description1, description) != 0)
    {
        if (IsZeroGuid (record.endpoint2))
        {
            record.endpoint2 = guid;
            std::memcpy (record.description2, description, descriptionSize);
        }
        else if (std::strcmp (record.description2, description) == 0)
        {
            record.duplicate = 1;
        }
    }
    else
    {
        record.duplicate = 1;
    }
}

// The UTF-16 interface path of waveOut device, upper-cased; nullptr when it has none.
// The caller frees it.
WCHAR* ReadWaveInterfacePath (UINT device)
{
    auto handle = reinterpret_cast<HWAVEOUT> (static_cast<UINT_PTR> (device));
    ULONG size = 0;
    if (waveOutMessage (handle, DRV_QUERYDEVICEINTERFACESIZE, reinterpret_cast<DWORD_PTR> (&size), 0) != MMSYSERR_NOERROR
        || size == 0)
        return nullptr;

    // One unit more than asked for, so the path ends in a NUL whatever the driver wrote.
    auto* path = static_cast<WCHAR*> (AllocZeroed (size_t (size) + sizeof (WCHAR)));
    if (path == nullptr)
        return nullptr;
    if (waveOutMessage (handle, DRV_QUERYDEVICEINTERFACE, reinterpret_cast<DWORD_PTR> (path), size) != MMSYSERR_NOERROR)
    {
        FreeBlock (path);
        return nullptr;
    }
    UpperCaseInterfacePath (path);
    return path;
}

// Steps for the waveOut device whose name matched the DirectSound description.
BOOL AssociateWaveDevice (UINT device, const GUID* guid, const char* description)
{
    WCHAR* path = ReadWaveInterfacePath (device);
    if (path == nullptr)
        return TRUE;

    const char* product = FindAsciiText (path, cdcAudioProduct) != nullptr ? cdcAudioProduct : asioProduct;
    const WCHAR* rewritten = RewriteInstancePath (path, product);
    if (rewritten == nullptr)
    {
        FreeBlock (path);
        return TRUE;
    }
    char instanceKey[instanceKeySize] = {};
    wsprintfA (instanceKey, "%s%ws", instanceKeyBase, rewritten);
    FreeBlock (path);

    char prefix[registryTextSize];
    ReadParentIdPrefix (instanceKey, prefix);
    if (prefix[0] == '\0')
        return -1;  // non-zero: the enumeration goes on
    if (guid == nullptr)
        return TRUE;  // the primary sound driver

    char kept[descriptionSize] = {};
    std::strncpy (kept, description, descriptionSize - 1);
    for (int hidNo = 0; hidNo < slotCount; ++hidNo)
        if (deviceTypes[hidNo] >= 1 && PathHasPrefix (hidNo, prefix))
            RecordEndpoint (deviceList[hidNo], *guid, kept);
    return TRUE;
}

void ClearAudioFields (DeviceRecord& record)
{
    record.endpoint1 = GUID {};
    record.endpoint2 = GUID {};
    record.duplicate = 0;
    record.description1[0] = '\0';
    record.description2[0] = '\0';
}

bool AudioAssociationSupported()
{
    OSVERSIONINFOA info {};
    info.dwOSVersionInfoSize = sizeof (info);
    return GetVersionExA (&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion >= 5;
}
} // namespace

BOOL CALLBACK DirectSoundEnumProc (LPGUID guid, LPCSTR description, LPCSTR, LPVOID)
{
    if (description == nullptr)
        return TRUE;
    const UINT waveDeviceCount = waveOutGetNumDevs();
    for (UINT device = 0; device < waveDeviceCount; ++device)
    {
        WAVEOUTCAPSA caps {};
        if (waveOutGetDevCapsA (device, &caps, sizeof (caps)) != MMSYSERR_NOERROR)
            continue;
        caps.szPname[MAXPNAMELEN - 1] = '\0';
        if (std::strcmp (caps.szPname, description) == 0)
            return AssociateWaveDevice (device, guid, description);
    }
    return TRUE;
}

void RefreshAudioAssociation()
{
    std::lock_guard<std::recursive_mutex> lock (deviceListLock);
    for (int i = 0; i < deviceCount; ++i)
        ClearAudioFields (deviceList[i]);
    if (AudioAssociationSupported())
        DirectSoundEnumerateA (DirectSoundEnumProc, nullptr);
}

QRV150HID_API int QRV150HID_CALL HID_GetHIDnoForASIO (int family, unsigned int channel)
{
    if (family != 1 && family != 3)
        return -1;

    char path[registryTextSize];
    ReadAsioDevicePath (family, channel, path);
    if (path[0] == '\0')
        return -1;
    const char* rewritten = RewriteInstancePath (path, AsioProductString (family));
    if (rewritten == nullptr)
        return -1;

    char instanceKey[instanceKeySize] = {};
    wsprintfA (instanceKey, "%s%s", instanceKeyBase, rewritten);
    char prefix[registryTextSize];
    ReadParentIdPrefix (instanceKey, prefix);
    if (prefix[0] == '\0')
        return -1;

    RescanDevices();
    std::lock_guard<std::recursive_mutex> lock (deviceListLock);
    for (int hidNo = 0; hidNo < slotCount; ++hidNo)
        if (deviceTypes[hidNo] == family && PathHasPrefix (hidNo, prefix))
            return hidNo;
    return -1;
}

QRV150HID_API int QRV150HID_CALL HID_GetDirectSoundGUID (int hidNo, struct _GUID* first, struct _GUID* second)
{
    if (first != nullptr)
        *first = GUID {};
    if (second != nullptr)
        *second = GUID {};
    if (hidNo < 0 || hidNo >= slotCount)
        return 0;

    RescanDevices();
    std::lock_guard<std::recursive_mutex> lock (deviceListLock);
    if (deviceList == nullptr || hidNo >= deviceCount)
        return 0;
    const DeviceRecord& record = deviceList[hidNo];
    if (first != nullptr)
    {
        *first = record.endpoint1;
        if (second != nullptr)
            *second = record.endpoint2;
    }
    return record.duplicate;
}
