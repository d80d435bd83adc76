#pragma once

// The message numbers the program gives the library; the library posts them to
// HidUtil's hidden window with the HID number as wParam.
enum HidMessage : unsigned int
{
    deviceRemovedMessage = 0x401, // WM_USER + 1
    deviceArrivedMessage = 0x402, // WM_USER + 2
    inputReportMessage   = 0x403  // WM_USER + 3; lParam: payload byte 3 after a 0x18 report
};
