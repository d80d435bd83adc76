/*
 * Keeps the windows registered through RegisterDeviceNotificationA and sends each a
 * WM_DEVICECHANGE for the device-interface events of its class. Registrations sit in one
 * process-wide map under a mutex, keyed by the handle given to the caller; registering and
 * unregistering call updateDeviceWatcher only after that lock is released.
 * deliverDeviceInterfaceEvent copies the matching windows under the lock, then builds one
 * broadcast block per window and hands it to the window table outside the lock.
 */
#include "DeviceNotification.h"

#include "DeviceWatcher.h"
#include "LoaderLock.h"
#include "WindowTable.h"

#include <dbt.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>

namespace winport
{
namespace
{
struct Registration
{
    HWND window;
    GUID interfaceClass;
    bool allClasses;
};

struct Registrations
{
    std::mutex deviceNotificationLock;
    std::map<HDEVNOTIFY, Registration> byHandle;
    uintptr_t nextNumber = 1;
};

Registrations& registrations()
{
    // Allocated once and never deleted, so the map still exists during process exit.
    static auto* all = new Registrations();
    return *all;
}

bool sameGuid (const GUID& a, const GUID& b)
{
    return std::memcmp (&a, &b, sizeof (GUID)) == 0;
}

// A registration with allClasses matches every class; its stored GUID is then ignored.
std::vector<HWND> windowsRegisteredFor (const GUID& interfaceClass)
{
    auto& regs = registrations();
    std::lock_guard<std::mutex> lock (regs.deviceNotificationLock);
    std::vector<HWND> windows;
    for (const auto& [handle, registration] : regs.byHandle)
        if (registration.allClasses || sameGuid (registration.interfaceClass, interfaceClass))
            windows.push_back (registration.window);
    return windows;
}

MessagePayload makeBroadcast (const DeviceInterfaceEvent& event)
{
    // The size counts the header up to dbcc_name plus the path and its NUL; the allocation is at
    // least the whole structure, so a short path still leaves every field in bounds, while
    // dbcc_size reports the smaller count.
    const size_t size = offsetof (DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + event.path.size() + 1;
    const size_t allocated = std::max (size, sizeof (DEV_BROADCAST_DEVICEINTERFACE_A));
    MessagePayload block (new unsigned char[allocated]());
    auto* broadcast = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*> (block.get());
    broadcast->dbcc_size = static_cast<DWORD> (size);
    broadcast->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    broadcast->dbcc_classguid = event.interfaceClass;
    std::memcpy (broadcast->dbcc_name, event.path.c_str(), event.path.size() + 1);
    return block;
}

// The filter must describe device interfaces; handle notifications are not offered.
bool isInterfaceFilter (const void* filter)
{
    // The declared size must reach dbcc_name so the class GUID read later lies within it.
    if (filter == nullptr)
        return false;
    const auto* header = static_cast<const DEV_BROADCAST_HDR*> (filter);
    return header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE
           && header->dbch_size >= offsetof (DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
}
} // namespace

bool hasDeviceNotifications()
{
    auto& regs = registrations();
    std::lock_guard<std::mutex> lock (regs.deviceNotificationLock);
    return ! regs.byHandle.empty();
}

void deliverDeviceInterfaceEvent (const DeviceInterfaceEvent& event)
{
    for (HWND window : windowsRegisteredFor (event.interfaceClass))
    {
        // Each window gets its own block because send takes ownership of the payload.
        MessagePayload broadcast = makeBroadcast (event);
        MSG message {};
        message.hwnd = window;
        message.message = WM_DEVICECHANGE;
        message.wParam = event.event;
        message.lParam = reinterpret_cast<LPARAM> (broadcast.get());
        windowTable().send (message, std::move (broadcast));
    }
}
} // namespace winport

using namespace winport;

WINPORT_API HDEVNOTIFY WINAPI RegisterDeviceNotificationA (HANDLE recipient, LPVOID filter, DWORD flags)
{
    winport::refuseInsideLibraryDetach ("RegisterDeviceNotificationA");
    if ((flags & DEVICE_NOTIFY_SERVICE_HANDLE) != 0)
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (! isInterfaceFilter (filter))
    {
        SetLastError (ERROR_INVALID_DATA);
        return nullptr;
    }
    const HWND window = static_cast<HWND> (recipient);
    if (! windowTable().find (window))
    {
        SetLastError (ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }

    const auto* interfaceFilter = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*> (filter);
    HDEVNOTIFY handle = nullptr;
    {
        auto& regs = registrations();
        std::lock_guard<std::mutex> lock (regs.deviceNotificationLock);
        // Made under the lock, so concurrent calls get distinct handles; the first is 0x20008, the
        // next 0x20010, and none is reused.
        handle = reinterpret_cast<HDEVNOTIFY> (0x20000 + regs.nextNumber++ * 8);
        regs.byHandle[handle] = { window, interfaceFilter->dbcc_classguid,
                                  (flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0 };
    }
    updateDeviceWatcher();
    return handle;
}

WINPORT_API BOOL WINAPI UnregisterDeviceNotification (HDEVNOTIFY notification)
{
    winport::refuseInsideLibraryDetach ("UnregisterDeviceNotification");
    {
        auto& regs = registrations();
        std::lock_guard<std::mutex> lock (regs.deviceNotificationLock);
        // An unknown or already removed handle fails without touching the watcher.
        if (regs.byHandle.erase (notification) == 0)
        {
            SetLastError (ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    updateDeviceWatcher();
    return TRUE;
}
