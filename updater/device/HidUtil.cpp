#include "HidUtil.h"

#include "HidMessage.h"
#include "WindowMessageBridge.h"

namespace
{
// Device types looked for, selected by deviceKind; entry 1 is the controller (38).
constexpr int deviceTypeTable[2] = { 0, 38 };

constexpr int maxHidNumbers = 128;
constexpr int payloadSize = 64;

// WS_OVERLAPPEDWINDOW | WS_DISABLED, never visible.
constexpr DWORD hiddenWindowStyle = 0x08CF0000;
} // namespace

HidUtil* HidUtil::activeInstance = nullptr;

HidUtil::HidUtil() = default;

HidUtil::~HidUtil()
{
    close();
}

int HidUtil::matchedType() const
{
    return deviceTypeTable[deviceKind];
}

bool HidUtil::open (HidHandler* newListener)
{
    if (activeInstance != nullptr)
        return false;

    activeInstance = this;
    listener = newListener;
    deviceKind = 1;

    moduleHandle = GetModuleHandleA (nullptr);
    if (moduleHandle == nullptr)
    {
        close();
        return false;
    }

    WNDCLASSA windowClass {};
    windowClass.style = 0;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = moduleHandle;
    windowClass.hCursor = LoadCursorA (nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH> (GetStockObject (BLACK_BRUSH));
    windowClass.lpszClassName = windowClassName;
    RegisterClassA (&windowClass); // a class left registered earlier does no harm

    messageWindow = CreateWindowExA (0, windowClassName, windowClassName, hiddenWindowStyle,
                                     0, 0, 10, 10, nullptr, nullptr, moduleHandle, nullptr);
    if (messageWindow == nullptr)
    {
        close();
        return false;
    }
    ShowWindow (messageWindow, SW_HIDE);

    // Where the framework's loop does not dispatch window messages itself, hook this
    // thread's window queue into it, so that this window and the library's run here.
    attachWindowMessageBridge();

    HID_Initialize (moduleHandle);
    HID_SetCallback (messageWindow, inputReportMessage, deviceArrivedMessage, deviceRemovedMessage);
    HID_Start();
    return true;
}

void HidUtil::close()
{
    // An instance whose open was refused owns nothing: it must not tear down the
    // active instance's window or the library.
    const bool isActive = (activeInstance == this);

    // While the library still knows the controller.
    sender.close (closeFlushMs);

    hidNo = -1;
    if (isActive)
        activeInstance = nullptr;
    listener = nullptr;

    if (moduleHandle != nullptr && messageWindow != nullptr)
    {
        HID_Stop();
        HID_SetCallback (nullptr, 0, 0, 0);
        HID_Finalize();
        DestroyWindow (messageWindow);
        UnregisterClassA (windowClassName, moduleHandle);
    }
    moduleHandle = nullptr;
    messageWindow = nullptr;
}

bool HidUtil::findDevice()
{
    if (hidNo >= 0)
        return true;

    int hidNumbers[maxHidNumbers] = {};
    const int count = HID_EnumHIDno (hidNumbers);

    for (int i = 0; i < count && i < maxHidNumbers; ++i)
    {
        if (HID_GetDeviceType (hidNumbers[i]) == matchedType())
        {
            hidNo = hidNumbers[i];
            return true;
        }
    }
    return false;
}

bool HidUtil::write (const uint8_t* data)
{
    const int target = hidNo;
    if (data == nullptr || target < 0)
        return false;

    return sender.post (target, data);
}

int HidUtil::read (uint8_t* buffer)
{
    const int source = hidNo;
    if (buffer == nullptr || source < 0)
        return 0;

    int length = payloadSize;
    HID_Input (source, buffer, &length);
    return length;
}

bool HidUtil::forgetDevice()
{
    if (hidNo < 0)
        return false;

    hidNo = -1;
    sender.discardQueued();   // nothing for a controller that is gone
    return true;
}

uint32_t HidUtil::getFirmwareVersion()
{
    if (hidNo < 0)
        return 0;

    int revisions[2] = { 0, 0 };
    HID_GetFirmwareVersion (matchedType(), revisions, 1);
    return static_cast<uint32_t> (revisions[0]);
}

void HidUtil::onRemovalMessage()
{
    HidUtil* instance = activeInstance;
    if (instance == nullptr || ! instance->forgetDevice())
        return;

    if (instance->listener != nullptr)
        instance->listener->onDeviceRemoved();
}

void HidUtil::onArrivalMessage()
{
    HidUtil* instance = activeInstance;
    if (instance != nullptr && instance->findDevice() && instance->listener != nullptr)
        instance->listener->onDeviceArrived();
}

void HidUtil::onInputMessage (int value)
{
    HidUtil* instance = activeInstance;
    if (instance != nullptr && instance->listener != nullptr)
        instance->listener->onInputReport (value);
}

LRESULT CALLBACK HidUtil::windowProc (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (HidUtil* instance = activeInstance)
    {
        const int matched = instance->hidNo;

        switch (message)
        {
            case deviceRemovedMessage:
                if (matched == static_cast<int> (wParam))
                    onRemovalMessage();
                break;

            case deviceArrivedMessage:
                // Any arrival starts a full search while nothing is matched; the number
                // matched may differ from wParam.
                if (matched < 0)
                    onArrivalMessage();
                break;

            case inputReportMessage:
                if (matched == static_cast<int> (wParam))
                    onInputMessage (static_cast<int> (lParam));
                break;

            default:
                break;
        }
    }
    return DefWindowProcA (window, message, wParam, lParam);
}
