// Input payloads for the client, the last command, and output reports.
#include "qrv150hid.h"
#include "State.h"

#include <cstring>

namespace
{
// A copy of the path of a controller slot that holds a present device; null otherwise.
// The copy lets the write go on while a rescan frees or moves the list.
char* CopyPresentControllerPath (int hidNo)
{
    std::lock_guard<std::recursive_mutex> guard (deviceListLock);
    if (deviceTypes[hidNo] == DeviceTypeNone || deviceList == nullptr || hidNo >= deviceCount)
        return nullptr;
    const DeviceRecord& record = deviceList[hidNo];
    if (! record.present || record.path == nullptr)
        return nullptr;
    const size_t size = std::strlen (record.path) + 1;
    char* copy = static_cast<char*> (AllocZeroed (size));
    if (copy != nullptr)
        std::memcpy (copy, record.path, size);
    return copy;
}

int WriteReport (DeviceRecord* own, const unsigned char* data, int length)
{
    const int reportLength = own->caps.OutputReportByteLength;
    // The report ID byte and the payload must fit the output report.
    if (length < 0 || length > reportLength - 1 || (data == nullptr && length > 0))
        return 0;
    own->outputBuffer[0] = 0;
    if (length > 0)
        std::memcpy (own->outputBuffer + 1, data, (size_t) length);
    DWORD written = 0;
    const BOOL ok = WriteFile (own->handle, own->outputBuffer, (DWORD) reportLength, &written, nullptr);
    return ok && written == (DWORD) length + 1 ? 1 : 0;
}
} // namespace

void QRV150HID_CALL HID_Input (int hidNo, unsigned char* buffer, int* length)
{
    if (length == nullptr)
        return;
    *length = 0;
    if (hidNo < 0 || hidNo >= slotCount || buffer == nullptr)
        return;
    ReaderRecord& reader = readers[hidNo];
    std::lock_guard<std::mutex> guard (reader.payloadLock);
    // A store the controller has not written yet is no payload: the client would take
    // its zeros for a report.
    if (reader.device.inputValues == nullptr || ! reader.holdsPayload)
        return;
    const ValueEntry& store = reader.device.inputValues[0];
    const int count = store.length < payloadSize ? store.length : payloadSize;
    std::memcpy (buffer, store.data, (size_t) count);
    *length = count;
}

void QRV150HID_CALL HID_GetLastCommand (unsigned char* buffer, int* length)
{
    if (buffer != nullptr)
    {
        std::lock_guard<std::mutex> guard (lastCommandLock);
        std::memcpy (buffer, lastCommand, payloadSize);
    }
    if (length != nullptr)
        *length = buffer != nullptr ? payloadSize : 0;
}

int QRV150HID_CALL HID_Write (int hidNo, const unsigned char* data, int length)
{
    if (hidNo < 0 || hidNo >= slotCount)
        return 0;
    char* path = CopyPresentControllerPath (hidNo);
    if (path == nullptr)
        return 0;
    DeviceRecord own;
    const bool opened = OpenDevice (path, false, true, false, &own);
    FreeBlock (path);
    if (! opened)
        return 0;
    const int result = WriteReport (&own, data, length);
    CloseDevice (&own);
    return result;
}
