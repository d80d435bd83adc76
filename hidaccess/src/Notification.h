// The hidden window's device-change handling and the messages it posts to the client.
#pragma once

#include "Platform.h"

LRESULT CALLBACK HidWindowProc (HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void OnDeviceChange (WPARAM event, LPARAM data);
void NotifyDeviceChanges();
void RegisterUsbNotification (HWND window);
void UnregisterUsbNotification();
