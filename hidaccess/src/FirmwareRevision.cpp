// The controller's firmware revision, read from the hardware IDs of present devices.
#include "qrv150hid.h"
#include "State.h"

#include <cstdlib>
#include <cstring>

namespace
{
constexpr const char* controllerHardwareIdPrefix = "USB\\VID_7C5D&PID_0026&REV_";
constexpr size_t revisionDigits = 4;

// A buffer for one device's hardware IDs, grown when the system asks for more. The
// allocation has two spare zero bytes so the list always ends in an empty string.
struct IdBuffer
{
    BYTE* data = nullptr;
    DWORD size = 0;

    bool grow (DWORD wanted)
    {
        release();
        data = static_cast<BYTE*> (GlobalAlloc (GPTR, (SIZE_T) wanted + 2));
        size = data != nullptr ? wanted : 0;
        return data != nullptr;
    }

    void release()
    {
        if (data != nullptr)
            GlobalFree (data);
        data = nullptr;
        size = 0;
    }
};

enum class IdRead { ok, skip, stop };

// The device's SPDRP_HARDWAREID list into buffer; the byte count in *length.
IdRead ReadHardwareIds (HDEVINFO set, SP_DEVINFO_DATA* device, IdBuffer* buffer, DWORD* type, DWORD* length)
{
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        DWORD required = 0;
        if (SetupDiGetDeviceRegistryPropertyA (set, device, SPDRP_HARDWAREID, type, buffer->data, buffer->size, &required))
        {
            *length = required <= buffer->size ? required : buffer->size;
            // Whatever an earlier, longer list left behind ends here.
            if (buffer->data != nullptr)
                std::memset (buffer->data + *length, 0, buffer->size - *length + 2);
            return IdRead::ok;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || required <= buffer->size)
            return IdRead::skip;
        if (! buffer->grow (required))
            return IdRead::stop;
    }
    return IdRead::skip;
}

bool IsPresent (const SP_DEVINFO_DATA& device)
{
    ULONG status = 0;
    ULONG problem = 0;
    return CM_Get_DevNode_Status (&status, &problem, device.DevInst, 0) == CR_SUCCESS;
}

// Stores the revisions of one device's IDs; false once the caller's array is full.
bool StoreRevisions (const SP_DEVINFO_DATA& device, char* ids, DWORD length, const char* prefix,
                     int* revisions, int revisionCount, int* stored)
{
    const size_t prefixLength = std::strlen (prefix);
    DWORD position = 0;
    while (position < length && ids[position] != '\0')
    {
        char* id = ids + position;
        const size_t idLength = std::strlen (id);  // ends within the buffer's spare zeros
        CharUpperA (id);
        if (idLength == prefixLength + revisionDigits && std::strncmp (id, prefix, prefixLength) == 0 && IsPresent (device))
        {
            revisions[(*stored)++] = std::atoi (id + prefixLength);
            if (*stored >= revisionCount)
                return false;
        }
        position += (DWORD) idLength + 1;
    }
    return true;
}

void ScanFirmwareRevisions (const char* prefix, int* revisions, int revisionCount)
{
    if (revisionCount <= 0)
        return;
    HDEVINFO set = SetupDiGetClassDevsA (nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
    if (set == INVALID_HANDLE_VALUE || set == nullptr)
        return;

    IdBuffer buffer;
    int stored = 0;
    SP_DEVINFO_DATA device {};
    device.cbSize = sizeof (device);
    for (DWORD index = 0; SetupDiEnumDeviceInfo (set, index, &device); ++index)
    {
        DWORD type = 0;
        DWORD length = 0;
        const IdRead read = ReadHardwareIds (set, &device, &buffer, &type, &length);
        if (read == IdRead::stop)
            break;
        if (read == IdRead::skip || type != REG_MULTI_SZ || length < 1 || buffer.data[0] == 0)
            continue;
        if (! StoreRevisions (device, reinterpret_cast<char*> (buffer.data), length, prefix, revisions, revisionCount, &stored))
            break;
    }
    buffer.release();
    SetupDiDestroyDeviceInfoList (set);
}
} // namespace

void QRV150HID_CALL HID_GetFirmwareVersion (int deviceType, int* revisions, int revisionCount)
{
    if (revisions == nullptr)
        return;
    for (int i = 0; i < revisionCount; ++i)
        revisions[i] = 0;
    if (deviceType == DeviceTypeController)
        ScanFirmwareRevisions (controllerHardwareIdPrefix, revisions, revisionCount);
}
