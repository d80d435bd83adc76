// The library's lifetime: the single-client mutex, the hidden window, start and stop.
#include "qrv150hid.h"
#include "LibraryHold.h"
#include "Notification.h"
#include "State.h"

namespace
{
constexpr const char* clientMutexName = "Global\\REDOZADU";
constexpr const char* windowClassName = "HIDCOM";

void ReleaseClientMutex()
{
    if (clientMutex != nullptr)
        CloseHandle (clientMutex);
    clientMutex = nullptr;
}

// True when this call now holds the mutex and so is the one client.
bool TakeClientMutex()
{
    HANDLE existing = OpenMutexA (MUTEX_ALL_ACCESS, FALSE, clientMutexName);
    if (existing != nullptr)
    {
        CloseHandle (existing);
        return false;
    }
    clientMutex = CreateMutexA (nullptr, TRUE, clientMutexName);
    if (clientMutex == nullptr)
        return false;
    const DWORD wait = WaitForSingleObject (clientMutex, 0);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED)
        return true;
    ReleaseClientMutex();
    return false;
}

void ClearCallback()
{
    std::lock_guard<std::mutex> guard (callbackLock);
    callbackWindow = nullptr;
    inputMsg = 0;
    arrivalMsg = 0;
    removalMsg = 0;
}

void RegisterWindowClass (HINSTANCE instance)
{
    WNDCLASSA windowClass {};
    windowClass.style = 0;
    windowClass.lpfnWndProc = HidWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA (nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH> (GetStockObject (BLACK_BRUSH));
    windowClass.lpszClassName = windowClassName;
    RegisterClassA (&windowClass);
}

// The hidden window, and with it its class. Only the thread that made the window can
// destroy it: finalising on another thread leaves it (Windows refuses with
// ERROR_ACCESS_DENIED), and then its class and the library's hold on itself stay too,
// since its procedure is the library's code. A window whose thread has ended is gone
// already. True when no window is left.
bool DestroyWindowAndClass()
{
    if (notificationWindow != nullptr && ! DestroyWindow (notificationWindow) && IsWindow (notificationWindow))
        return false;
    notificationWindow = nullptr;
    UnregisterClassA (windowClassName, instanceHandle);
    return true;
}

void CreateNotificationWindow (HINSTANCE instance)
{
    notificationWindow = CreateWindowExA (0, windowClassName, "HIDComunication", WS_DISABLED | WS_OVERLAPPEDWINDOW,
                                          0, 0, 10, 10, nullptr, nullptr, instance, nullptr);
    if (notificationWindow != nullptr)
        ShowWindow (notificationWindow, SW_HIDE);
}

void ResetSlotTables()
{
    std::lock_guard<std::recursive_mutex> guard (deviceListLock);
    started = 0;
    for (int i = 0; i < slotCount; ++i)
    {
        deviceTypes[i] = DeviceTypeNone;
        previousDeviceTypes[i] = DeviceTypeNone;
        StopReader (&readers[i]);
    }
}
} // namespace

int QRV150HID_CALL HID_Initialize (HINSTANCE hInstance)
{
    if (! TakeClientMutex())
        return 0;
    hidModule = LoadLibraryA ("HID.DLL");
    if (hidModule == nullptr)
    {
        ReleaseClientMutex();
        return 0;
    }
    ClearCallback();
    if (initialised)
    {
        instanceHandle = hInstance;
        return 1;
    }

    initialised = 1;
    HoldLibrary();
    // A window that finalising on another thread left behind is destroyed here when this
    // thread made it; otherwise it serves again, with its class, on its own thread.
    const bool keepsWindow = notificationWindow != nullptr && ! DestroyWindowAndClass();
    if (! keepsWindow)
    {
        instanceHandle = hInstance;
        RegisterWindowClass (hInstance);
    }
    ResetSlotTables();
    RescanDevices();
    if (! keepsWindow)
        CreateNotificationWindow (hInstance);
    RegisterUsbNotification (notificationWindow);
    return 1;
}

void QRV150HID_CALL HID_SetCallback (HWND hwnd, unsigned int input, unsigned int arrival, unsigned int removal)
{
    std::lock_guard<std::mutex> guard (callbackLock);
    callbackWindow = hwnd;
    inputMsg = input;
    arrivalMsg = arrival;
    removalMsg = removal;
}

void QRV150HID_CALL HID_Start (void)
{
    std::lock_guard<std::recursive_mutex> guard (deviceListLock);
    RescanDevices();
    for (int i = 0; i < slotCount; ++i)
        previousDeviceTypes[i] = deviceTypes[i];
    for (int i = 0; i < slotCount && i < deviceCount; ++i)
        if (deviceTypes[i] != DeviceTypeNone)
            EnsureReader (&readers[i], deviceList[i].path, i);
    started = 1;
}

void QRV150HID_CALL HID_Stop (void)
{
    std::lock_guard<std::recursive_mutex> guard (deviceListLock);
    for (ReaderRecord& reader : readers)
        StopReader (&reader);
    ClearDeviceList();
    started = 0;
    if (! initialised && notificationWindow == nullptr)
        ReleaseLibraryHold();  // no reader and no window is left
}

namespace
{
// Stops the readers and drops the device list, then clears initialised under the same
// lock: from here on the hidden window's procedure, on whatever thread it runs, builds
// no device list again. True when the library was initialised.
bool EndInitialisation()
{
    std::lock_guard<std::recursive_mutex> guard (deviceListLock);
    HID_Stop();
    return initialised.exchange (0) != 0;
}
} // namespace

void QRV150HID_CALL HID_Finalize (void)
{
    const bool wasInitialised = EndInitialisation();
    const bool windowGone = DestroyWindowAndClass();
    if (wasInitialised)
    {
        UnregisterUsbNotification();
        if (hidModule != nullptr)
            FreeLibrary (hidModule);
        hidModule = nullptr;
    }
    ReleaseClientMutex();
    if (windowGone)
        ReleaseLibraryHold();
}
