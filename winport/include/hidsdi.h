// HID class driver interface: the HID interface class and per-device queries, as
// the product code uses them; implemented by libwinport.
#pragma once

#include <windows.h>

#include "hidpi.h"

typedef struct _HIDD_ATTRIBUTES {
    ULONG Size;
    USHORT VendorID;
    USHORT ProductID;
    USHORT VersionNumber;
} HIDD_ATTRIBUTES, *PHIDD_ATTRIBUTES;

WINPORT_API void WINAPI HidD_GetHidGuid (LPGUID HidGuid);
WINPORT_API BOOLEAN WINAPI HidD_GetAttributes (HANDLE HidDeviceObject, PHIDD_ATTRIBUTES Attributes);
WINPORT_API BOOLEAN WINAPI HidD_GetPreparsedData (HANDLE HidDeviceObject, PHIDP_PREPARSED_DATA* PreparsedData);
WINPORT_API BOOLEAN WINAPI HidD_FreePreparsedData (PHIDP_PREPARSED_DATA PreparsedData);
