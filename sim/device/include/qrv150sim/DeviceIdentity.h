// What a virtual device node looks like to the host: its folder name, USB ids,
// revision, hardware IDs, interface paths and HID report descriptor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qrv150sim
{
struct DeviceIdentity
{
    std::string nodeName;        // folder below devices/; nodes are listed in byte order of it
    uint16_t vendorId = 0x7C5D;
    uint16_t productId = 0x0026;
    std::string revision = "0102"; // the four characters after "REV_"
    std::string instance;        // third part of the HID path, e.g. "7&1f2e3d4c&0&0000"
    std::string serial;          // third part of the USB path
    std::vector<std::string> hardwareIds;  // empty: the standard two, see standardHardwareIds
    std::vector<uint8_t> reportDescriptor; // empty: controllerReportDescriptor()

    std::string hidPath() const;  // \\?\hid#vid_xxxx&pid_xxxx#<instance>#{4d1e55b2-...}
    std::string usbPath() const;  // \\?\usb#vid_xxxx&pid_xxxx#<serial>#{a5dcbf10-...}
    std::vector<std::string> effectiveHardwareIds() const;
    std::vector<uint8_t> effectiveReportDescriptor() const;
    uint16_t versionNumber() const; // the revision read as hex, 0 when it is not hex
};

// The controller number `index` (0, 1, ...): node "qrv150-00", "qrv150-01", ...
DeviceIdentity controllerIdentity (int index, const std::string& revision = "0102");

// A HID device of another maker: node "other-00", ... with its own ids.
DeviceIdentity otherVendorIdentity (int index, uint16_t vendorId = 0x046D, uint16_t productId = 0xC52B);

// "USB\VID_7C5D&PID_0026&REV_0102" and "USB\VID_7C5D&PID_0026", as a USB device lists them.
std::vector<std::string> standardHardwareIds (uint16_t vendorId, uint16_t productId, const std::string& revision);

// Vendor-defined page, one application collection, 64-byte input and output
// reports without report IDs: 65-byte reports on the host side.
std::vector<uint8_t> controllerReportDescriptor();
} // namespace qrv150sim
