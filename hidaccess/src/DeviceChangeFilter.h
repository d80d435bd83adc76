// Which device-change events of the hidden window lead to a rescan: every change of the
// device tree, the arrival of a USB device interface, and any removal step of a device
// interface whatever its class. A pure function of the message, so it is tested alone.
#pragma once

#include "Platform.h"

#include <cstddef>
#include <cstring>

// The USB device interface class, {A5DCBF10-6530-11D2-901F-00C04FB951ED}.
constexpr GUID usbDeviceInterfaceClass = { 0xA5DCBF10, 0x6530, 0x11D2, { 0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED } };

inline const DEV_BROADCAST_HDR* DeviceInterfaceHeader (LPARAM data)
{
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*> (data);
    if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
        return nullptr;
    return header;
}

inline bool IsUsbInterfaceArrival (LPARAM data)
{
    const DEV_BROADCAST_HDR* header = DeviceInterfaceHeader (data);
    if (header == nullptr || header->dbch_size < offsetof (DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name))
        return false;
    const auto* broadcast = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*> (header);
    return std::memcmp (&broadcast->dbcc_classguid, &usbDeviceInterfaceClass, sizeof (GUID)) == 0;
}

inline bool DeviceChangeRescans (WPARAM event, LPARAM data)
{
    switch (event)
    {
        case DBT_DEVNODES_CHANGED:
            return true;
        case DBT_DEVICEARRIVAL:
            return IsUsbInterfaceArrival (data);
        case DBT_DEVICEQUERYREMOVE:
        case DBT_DEVICEREMOVEPENDING:
        case DBT_DEVICEREMOVECOMPLETE:
            return DeviceInterfaceHeader (data) != nullptr;
        default:
            return false;
    }
}
