// The hidden window's device-change handling and the messages it posts to the client.
#pragma once

#include "Platform.h"

// Posted by a read thread to the hidden window when its reads end on their own.
constexpr UINT readerEndedMessage = WM_USER + 0x100;

LRESULT CALLBACK HidWindowProc (HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void OnDeviceChange (WPARAM event, LPARAM data);
void OnReaderEnded();
void NotifyDeviceChanges();
void RegisterUsbNotification (HWND window);
void UnregisterUsbNotification();
