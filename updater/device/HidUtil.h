#pragma once

#include "HidHandler.h"
#include "PlatformApi.h"
#include "ReportSender.h"

#include <atomic>
#include <cstdint>

// Binds the program to the HID device library: owns the library's use from
// HID_Initialize to HID_Finalize, a hidden window that receives the library's
// messages, and the HID number of the one matched controller. Runs on the message
// thread, except write(), which the worker thread also reaches.
class HidUtil
{
public:
    HidUtil();
    virtual ~HidUtil();

    bool open (HidHandler* newListener);
    void close();
    bool findDevice();
    bool write (const uint8_t* data);
    int read (uint8_t* buffer);
    bool forgetDevice();
    uint32_t getFirmwareVersion();

    static LRESULT CALLBACK windowProc (HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static void onRemovalMessage();
    static void onArrivalMessage();
    static void onInputMessage (int value);

    // The one open HidUtil; the window procedure reaches its instance only through it.
    static HidUtil* activeInstance;

    static constexpr const char* windowClassName = "HID_WINDOW_CALLBACK";

    // How long close() lets queued payloads (the abort command, say) go out.
    static constexpr int closeFlushMs = 1000;

private:
    int matchedType() const;

    HidHandler* listener = nullptr;
    int deviceKind = 0;
    HINSTANCE moduleHandle = nullptr;
    HWND messageWindow = nullptr;
    // Written on the message thread, read by write() on the worker thread.
    std::atomic<int> hidNo { -1 };
    ReportSender sender;

    HidUtil (const HidUtil&) = delete;
    HidUtil& operator= (const HidUtil&) = delete;
};
