// Device-change messages of the hidden window: rescan, compare with the previous slot
// table, and post arrival and removal messages to the client.
#include "DeviceChangeFilter.h"
#include "Notification.h"
#include "State.h"

#include <cstring>

void OnDeviceChange (WPARAM event, LPARAM data)
{
    if (DeviceChangeRescans (event, data))
        NotifyDeviceChanges();
}

// A reader's device went away: handled as a change message, so a change is compared
// and announced once, by whichever of the two sees it first. Only while the readers run;
// started is written on the client's thread, so it is read under the lock it is written
// under.
void OnReaderEnded()
{
    std::lock_guard<std::recursive_mutex> listGuard (deviceListLock);
    if (started)
        NotifyDeviceChanges();
}

LRESULT CALLBACK HidWindowProc (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A window that finalising on another thread left behind still gets the change
    // notices that every top-level window gets: the library leaves them alone until it
    // is initialised again.
    if (! initialised)
        return DefWindowProcA (window, message, wParam, lParam);
    if (message == WM_DEVICECHANGE)
        OnDeviceChange (wParam, lParam);
    if (message == readerEndedMessage)
        OnReaderEnded();
    return DefWindowProcA (window, message, wParam, lParam);
}

void NotifyDeviceChanges()
{
    std::lock_guard<std::recursive_mutex> listGuard (deviceListLock);
    // Finalising clears initialised under this lock once it has dropped the device list,
    // so a notice that was on its way then builds no new one.
    if (! initialised)
        return;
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
