// HID usage types, as the product code uses them; implemented by libwinport.
#pragma once

#include <windows.h>

typedef USHORT USAGE;
typedef USAGE* PUSAGE;

#define HID_USAGE_PAGE_GENERIC ((USAGE)0x01)
#define HID_USAGE_PAGE_BUTTON ((USAGE)0x09)
