// The HID class functions: the interface class, a device's attributes and its
// capabilities, computed from the report descriptor the device node carries.
#include "DeviceFile.h"
#include "DeviceNodeIndex.h"
#include "DeviceNodes.h"
#include "DeviceTree.h"
#include "ReportDescriptor.h"

#include <hidsdi.h>

#include <cstdio>
#include <mutex>
#include <set>

// Preparsed data: the parsed descriptor.
struct _HIDP_PREPARSED_DATA
{
    // The report layout as the node's files described it when HidD_GetPreparsedData ran;
    // HidP_GetCaps and HidP_GetValueCaps read only this.
    winport::hid::ReportLayout layout;
};

namespace
{
bool validReportType (HIDP_REPORT_TYPE type)
{
    // Only these three values may index the per-report-type arrays of the layout, so
    // HidP_GetValueCaps checks this before indexing.
    return type == HidP_Input || type == HidP_Output || type == HidP_Feature;
}

// Preparsed data handed out and not yet freed, so that a freed or foreign
// pointer is refused without being read.
struct LivePreparsedData
{
    std::mutex lock;
    // Addresses from HidD_GetPreparsedData not yet passed to HidD_FreePreparsedData; guarded by
    // the lock.
    std::set<PHIDP_PREPARSED_DATA> blocks;
};

LivePreparsedData& livePreparsedData()
{
    // Never destroyed: threads may still use it while the process exits.
    static auto* instance = new LivePreparsedData();
    return *instance;
}

bool validData (PHIDP_PREPARSED_DATA data)
{
    auto& live = livePreparsedData();
    std::lock_guard<std::mutex> guard (live.lock);
    // Only set membership is tested, so a pointer that was never handed out or was already freed
    // is refused without being dereferenced.
    return live.blocks.count (data) != 0;
}

// The open device behind a handle, while its node is still attached.
std::shared_ptr<winport::DeviceFile> attachedDevice (HANDLE handle)
{
    // A handle that is not an open DeviceFile gives null with ERROR_INVALID_HANDLE set by
    // lookupHandleAs.
    auto device = winport::lookupHandleAs<winport::DeviceFile> (handle);
    // A device whose node is no longer present gives null with ERROR_DEVICE_NOT_CONNECTED.
    if (device != nullptr && ! winport::nodeIsPresent (device->node()))
    {
        SetLastError (ERROR_DEVICE_NOT_CONNECTED);
        return nullptr;
    }
    return device;
}
} // namespace

WINPORT_API void WINAPI HidD_GetHidGuid (LPGUID HidGuid)
{
    // A null pointer is ignored; nothing reports it.
    if (HidGuid != nullptr)
        *HidGuid = winport::hidInterfaceClass;
}

// The node's attributes file holds "VVVV PPPP RRRR" in hex.
WINPORT_API BOOLEAN WINAPI HidD_GetAttributes (HANDLE HidDeviceObject, PHIDD_ATTRIBUTES Attributes)
{
    winport::DeviceNodesScope oneLook;
    auto device = attachedDevice (HidDeviceObject);
    // A null Attributes gives FALSE with the last error untouched when the handle was good.
    if (device == nullptr || Attributes == nullptr)
        return FALSE;
    const std::string text = winport::nodeHidFiles (device->node())->attributes;
    unsigned vendor, product, version;
    char extra;
    // Exactly three fields and nothing but blanks after them: "045e 028e 0110\n" gives 3, "045e
    // 028e 0110 x" gives 4, an empty string gives EOF, and the last two are refused. Each %4x
    // reads at most four hex digits, so "12345 ..." fails too.
    if (std::sscanf (text.c_str(), "%4x %4x %4x %c", &vendor, &product, &version, &extra) != 3)
    {
        SetLastError (ERROR_INVALID_DATA);
        return FALSE;
    }
    Attributes->Size = sizeof (HIDD_ATTRIBUTES);
    // At most four hex digits were read, so each value fits a USHORT.
    Attributes->VendorID = static_cast<USHORT> (vendor);
    Attributes->ProductID = static_cast<USHORT> (product);
    Attributes->VersionNumber = static_cast<USHORT> (version);
    return TRUE;
}

WINPORT_API BOOLEAN WINAPI HidD_GetPreparsedData (HANDLE HidDeviceObject, PHIDP_PREPARSED_DATA* PreparsedData)
{
    winport::DeviceNodesScope oneLook;
    auto device = attachedDevice (HidDeviceObject);
    if (device == nullptr || PreparsedData == nullptr)
        return FALSE;
    const auto files = winport::nodeHidFiles (device->node());
    // A node without a parsed descriptor has nothing to hand out.
    if (! files->described)
    {
        SetLastError (ERROR_INVALID_DATA);
        return FALSE;
    }
    auto data = std::make_unique<_HIDP_PREPARSED_DATA> (_HIDP_PREPARSED_DATA { files->layout });
    auto& live = livePreparsedData();
    std::lock_guard<std::mutex> guard (live.lock);
    *PreparsedData = data.release();
    live.blocks.insert (*PreparsedData);
    return TRUE;
}

WINPORT_API BOOLEAN WINAPI HidD_FreePreparsedData (PHIDP_PREPARSED_DATA PreparsedData)
{
    auto& live = livePreparsedData();
    {
        std::lock_guard<std::mutex> guard (live.lock);
        // A second free, or a pointer never handed out, finds nothing to erase and gives FALSE
        // without deleting; the delete itself runs after the lock is released.
        if (live.blocks.erase (PreparsedData) == 0)
            return FALSE;
    }
    delete PreparsedData;
    return TRUE;
}

WINPORT_API NTSTATUS WINAPI HidP_GetCaps (PHIDP_PREPARSED_DATA PreparsedData, PHIDP_CAPS Capabilities)
{
    if (! validData (PreparsedData) || Capabilities == nullptr)
        return HIDP_STATUS_INVALID_PREPARSED_DATA;
    const auto& layout = PreparsedData->layout;
    *Capabilities = HIDP_CAPS {};
    Capabilities->Usage = layout.usage;
    Capabilities->UsagePage = layout.usagePage;
    Capabilities->InputReportByteLength = layout.byteLength[HidP_Input];
    Capabilities->OutputReportByteLength = layout.byteLength[HidP_Output];
    Capabilities->FeatureReportByteLength = layout.byteLength[HidP_Feature];
    Capabilities->NumberLinkCollectionNodes = layout.linkCollections;
    Capabilities->NumberInputButtonCaps = layout.buttonCaps[HidP_Input];
    Capabilities->NumberInputValueCaps = static_cast<USHORT> (layout.valueCaps[HidP_Input].size());
    Capabilities->NumberInputDataIndices = layout.dataIndices[HidP_Input];
    Capabilities->NumberOutputButtonCaps = layout.buttonCaps[HidP_Output];
    Capabilities->NumberOutputValueCaps = static_cast<USHORT> (layout.valueCaps[HidP_Output].size());
    Capabilities->NumberOutputDataIndices = layout.dataIndices[HidP_Output];
    Capabilities->NumberFeatureButtonCaps = layout.buttonCaps[HidP_Feature];
    Capabilities->NumberFeatureValueCaps = static_cast<USHORT> (layout.valueCaps[HidP_Feature].size());
    Capabilities->NumberFeatureDataIndices = layout.dataIndices[HidP_Feature];
    return HIDP_STATUS_SUCCESS;
}

// Copies as many value capabilities as fit; BUFFER_TOO_SMALL when some did not.
WINPORT_API NTSTATUS WINAPI HidP_GetValueCaps (HIDP_REPORT_TYPE ReportType, PHIDP_VALUE_CAPS ValueCaps,
                                               PUSHORT ValueCapsLength, PHIDP_PREPARSED_DATA PreparsedData)
{
    if (! validData (PreparsedData))
        return HIDP_STATUS_INVALID_PREPARSED_DATA;
    if (! validReportType (ReportType))
        return HIDP_STATUS_INVALID_REPORT_TYPE;
    // A null buffer is allowed only with a length of 0; a null length pointer is refused.
    if (ValueCapsLength == nullptr || (ValueCaps == nullptr && *ValueCapsLength != 0))
        return HIDP_STATUS_INVALID_PREPARSED_DATA;
    const auto& caps = PreparsedData->layout.valueCaps[ReportType];
    if (caps.empty())
    {
        *ValueCapsLength = 0;
        // No value caps of this type: the length becomes 0 and USAGE_NOT_FOUND is returned.
        return HIDP_STATUS_USAGE_NOT_FOUND;
    }
    // With room for 2 and 5 caps present, the first 2 are copied, the length becomes 2 and
    // BUFFER_TOO_SMALL is returned; with room for 8, all 5 are copied with SUCCESS.
    const size_t copied = std::min<size_t> (*ValueCapsLength, caps.size());
    std::copy (caps.begin(), caps.begin() + static_cast<ptrdiff_t> (copied), ValueCaps);
    *ValueCapsLength = static_cast<USHORT> (copied);
    return copied == caps.size() ? HIDP_STATUS_SUCCESS : HIDP_STATUS_BUFFER_TOO_SMALL;
}
