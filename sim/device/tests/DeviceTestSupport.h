// Helpers of the device tests: opening a virtual device's interface through
// winport and reading with a time limit.
#pragma once

#include "qrv150sim/TempRoot.h"
#include "qrv150sim/VirtualDevice.h"

#include <windows.h>
#include <hidsdi.h>
#include <setupapi.h>

#include <chrono>
#include <string>
#include <vector>

namespace devicetest
{
using namespace std::chrono_literals;

inline HANDLE openInterface (const std::string& path, DWORD access, DWORD flags = 0)
{
    return CreateFileA (path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
}

inline std::vector<uint8_t> report (uint8_t first, size_t length = 65)
{
    std::vector<uint8_t> bytes (length, 0);
    for (size_t i = 1; i < length; ++i)
        bytes[i] = static_cast<uint8_t> (first + i);
    bytes[0] = 0;
    return bytes;
}

// The HID interface paths that the setup API lists as present, in its order.
inline std::vector<std::string> presentHidPaths()
{
    GUID hid;
    HidD_GetHidGuid (&hid);
    std::vector<std::string> paths;
    HDEVINFO set = SetupDiGetClassDevsA (&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return paths;
    SP_DEVICE_INTERFACE_DATA data {};
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces (set, nullptr, &hid, i, &data); ++i)
    {
        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailA (set, &data, nullptr, 0, &required, nullptr);
        std::vector<char> block (required);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*> (block.data());
        detail->cbSize = sizeof (SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (SetupDiGetDeviceInterfaceDetailA (set, &data, detail, required, nullptr, nullptr))
            paths.push_back (detail->DevicePath);
    }
    SetupDiDestroyDeviceInfoList (set);
    return paths;
}
} // namespace devicetest
