/*
 * Builds the strings and bytes a virtual node publishes about itself: the HID and USB interface
 * paths made from the ids plus the instance or serial, the hardware IDs and the report descriptor,
 * where an empty field falls back to the standard value. controllerIdentity and
 * otherVendorIdentity fill a whole identity from an index, so that node names, instance suffixes
 * and serials differ per index and nodes sort in index order up to 99.
 */
#include "qrv150sim/DeviceIdentity.h"

#include <cstdio>
#include <cstdlib>

namespace qrv150sim
{
namespace
{
// Both values are always passed; a one-value pattern such as "%04x" takes `a`, and printf ignores
// the surplus `b`, which callers set to 0.
std::string format (const char* pattern, unsigned a, unsigned b)
{
    char text[64];
    std::snprintf (text, sizeof text, pattern, a, b);
    return text;
}

// "%02d" sets a minimum width: 3 gives "03" and 12 gives "12", while 123 gives "123" and would
// sort before "13" in byte order.
std::string twoDigits (int index)
{
    char text[16];
    std::snprintf (text, sizeof text, "%02d", index);
    return text;
}
} // namespace

std::string DeviceIdentity::hidPath() const
{
    // The paths use lowercase hex, so vendor 0x7C5D appears as "vid_7c5d", whereas the hardware
    // IDs use uppercase.
    return format ("\\\\?\\hid#vid_%04x&pid_%04x#", vendorId, productId) + instance
         + "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
}

std::string DeviceIdentity::usbPath() const
{
    return format ("\\\\?\\usb#vid_%04x&pid_%04x#", vendorId, productId) + serial
         + "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
}

std::vector<std::string> DeviceIdentity::effectiveHardwareIds() const
{
    return hardwareIds.empty() ? standardHardwareIds (vendorId, productId, revision) : hardwareIds;
}

std::vector<uint8_t> DeviceIdentity::effectiveReportDescriptor() const
{
    return reportDescriptor.empty() ? controllerReportDescriptor() : reportDescriptor;
}

uint16_t DeviceIdentity::versionNumber() const
{
    char* end = nullptr;
    // strtoul stops at the first character that is not a hex digit, and `end` then points at that
    // character, so "01G2" leaves a rest and yields 0.
    const unsigned long value = std::strtoul (revision.c_str(), &end, 16);
    // For example, "0102" gives 0x0102 (258); an empty revision, one with trailing characters, or
    // "10000" (above 0xFFFF) gives 0.
    return (end == nullptr || *end != '\0' || revision.empty() || value > 0xFFFF) ? 0 : static_cast<uint16_t> (value);
}

std::vector<std::string> standardHardwareIds (uint16_t vendorId, uint16_t productId, const std::string& revision)
{
    const std::string device = format ("USB\\VID_%04X&PID_%04X", vendorId, productId);
    // The more specific ID, with its revision, comes first; it is followed by the ID without the
    // revision.
    return { device + "&REV_" + revision, device };
}

DeviceIdentity controllerIdentity (int index, const std::string& revision)
{
    DeviceIdentity id;
    id.nodeName = "qrv150-" + twoDigits (index);
    id.revision = revision;
    // Index 1 gives the suffix "0001", so the instance is "7&1f2e3d4c&0&0001" and the HID path
    // differs for each index.
    id.instance = "7&1f2e3d4c&0&" + format ("%04x", static_cast<unsigned> (index), 0);
    id.serial = "QRV150" + twoDigits (index);
    return id;
}

DeviceIdentity otherVendorIdentity (int index, uint16_t vendorId, uint16_t productId)
{
    DeviceIdentity id;
    id.nodeName = "other-" + twoDigits (index);
    id.vendorId = vendorId;
    id.productId = productId;
    id.revision = "1200";
    id.instance = "7&2a3b4c5d&0&" + format ("%04x", static_cast<unsigned> (index), 0);
    id.serial = "OTHER" + twoDigits (index);
    return id;
}

std::vector<uint8_t> controllerReportDescriptor()
{
    // Report Size and Count are global items, so the output item reuses 8 × 64. With no Report ID
    // item, the host puts a zero ID byte in front, making 65 bytes.
    return {
        0x06, 0x00, 0xFF,       // Usage Page (vendor defined 0xFF00)
        0x09, 0x01,             // Usage (1)
        0xA1, 0x01,             // Collection (Application)
        0x09, 0x01,             //   Usage (1)
        0x15, 0x00,             //   Logical Minimum (0)
        0x26, 0xFF, 0x00,       //   Logical Maximum (255)
        0x75, 0x08,             //   Report Size (8)
        0x95, 0x40,             //   Report Count (64)
        0x81, 0x02,             //   Input (Data, Variable, Absolute)
        0x09, 0x02,             //   Usage (2)
        0x91, 0x02,             //   Output (Data, Variable, Absolute)
        0xC0                    // End Collection
    };
}
} // namespace qrv150sim
