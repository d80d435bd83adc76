// Device-change messages of the hidden window: rescan, compare with the previous slot
// table, and post arrival and removal messages to the client.
#include "Notification.h"
#include "State.h"

#include <cstddef>
#include <cstring>

namespace
{
// The USB device interface class, {A5DCBF10-6530-11D2-901F-00C04FB951ED}.
constexpr GUID usbDeviceInterfaceClass = { 0xA5DCBF10, 0x6530, 0x11D2, { 0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED } };

bool IsUsbDeviceClass (const GUID& guid)
{
    return std::memcmp (&guid, &usbDeviceInterfaceClass, sizeof (GUID)) == 0;
}

const DEV_BROADCAST_HDR* InterfaceHeader (LPARAM data)
{
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*> (data);
    if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
        return nullptr;
    return header;
}

bool IsUsbInterfaceArrival (LPARAM data)
{
    const DEV_BROADCAST_HDR* header = InterfaceHeader (data);
    if (header == nullptr || header->dbch_size < offsetof (DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name))
        return false;
    const auto* broadcast = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*> (header);
    return IsUsbDeviceClass (broadcast->dbcc_classguid);
}
} // namespace

void OnDeviceChange (WPARAM event, LPARAM data)
{
    switch (event)
    {
        case DBT_DEVNODES_CHANGED:
            NotifyDeviceChanges();
            break;
        case DBT_DEVICEARRIVAL:
            if (IsUsbInterfaceArrival (data))
                NotifyDeviceChanges();
            break;
        case DBT_DEVICEQUERYREMOVE:
        case DBT_DEVICEREMOVEPENDING:
        case DBT_DEVICEREMOVECOMPLETE:
            if (InterfaceHeader (data) != nullptr)
                NotifyDeviceChanges();
            break;
        default:
            break;
    }
}

LRESULT CALLBACK HidWindowProc (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DEVICECHANGE)
        OnDeviceChange (wParam, lParam);
    // A reader's device went away: handled as a change message, so a change is compared
    // and announced once, by whichever of the two sees it first.
    if (message == readerEndedMessage && started)
        NotifyDeviceChanges();
    return DefWindowProcA (window, message, wParam, lParam);
}

void NotifyDeviceChanges()
{
    std::lock_guard<std::recursive_mutex> listGuard (deviceListLock);
    CountDevices();
    // Posting under the lock keeps a message from following HID_SetCallback(0, ...).
    std::lock_guard<std::mutex> callbackGuard (callbackLock);
    for (int hidNo = 0; hidNo < slotCount; ++hidNo)
    {
        const bool has = deviceTypes[hidNo] != DeviceTypeNone;
        const bool had = previousDeviceTypes[hidNo] != DeviceTypeNone;
        if (has && ! had && callbackWindow != nullptr && arrivalMsg != 0)
            PostMessageA (callbackWindow, arrivalMsg, (WPARAM) hidNo, 0);
        if (! has && had && callbackWindow != nullptr && removalMsg != 0)
            PostMessageA (callbackWindow, removalMsg, (WPARAM) hidNo, 0);
        previousDeviceTypes[hidNo] = deviceTypes[hidNo];
    }
}

void RegisterUsbNotification (HWND window)
{
    DEV_BROADCAST_DEVICEINTERFACE_A filter;
    std::memset (&filter, 0, sizeof (filter));
    filter.dbcc_size = sizeof (filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = usbDeviceInterfaceClass;
    notificationHandle = RegisterDeviceNotificationA (window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    CountDevices();
}

void UnregisterUsbNotification()
{
    if (notificationHandle != nullptr)
        UnregisterDeviceNotification (notificationHandle);
    notificationHandle = nullptr;
}
