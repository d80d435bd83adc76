// Device information sets: a snapshot of the root's device nodes (all of them, or
// those with a HID interface) taken by SetupDiGetClassDevsA, in byte order of the
// node folder names.
#include "DeviceNodes.h"
#include "DeviceTree.h"

#include <setupapi.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <strings.h>

namespace winport
{
namespace
{
// {36FC9E60-C465-11CF-8056-444553540000}: the setup class of USB devices, which
// every node of the root stands for.
const GUID usbSetupClass = { 0x36FC9E60, 0xC465, 0x11CF, { 0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00 } };

// A set handle is a pointer to one of these; its device list is taken once when the set is created
// and not refreshed.
struct DeviceInfoSet
{
    std::vector<NodeSnapshot> devices;
    bool withInterfaces = false; // each device then has exactly one HID interface
};

// The sets that are alive; a handle counts as valid only while its pointer is in this list.
struct LiveSets
{
    std::mutex lock;
    std::set<DeviceInfoSet*> sets;
};

LiveSets& liveSets()
{
    // Never destroyed: threads may still use it while the process exits.
    static auto* instance = new LiveSets();
    return *instance;
}

// Compares the two GUIDs byte by byte over the whole struct.
bool sameGuid (const GUID& a, const GUID& b)
{
    return std::memcmp (&a, &b, sizeof (GUID)) == 0;
}

// The set behind a handle, or null with ERROR_INVALID_HANDLE. Sets are used by
// one thread at a time, as on Windows; the lock only guards the list of sets.
DeviceInfoSet* findSet (HDEVINFO handle)
{
    auto& live = liveSets();
    std::lock_guard<std::mutex> guard (live.lock);
    // The handle is only compared against the list here; it is not dereferenced unless it is
    // found.
    auto* set = static_cast<DeviceInfoSet*> (handle);
    if (live.sets.count (set) == 0)
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return set;
}

// A null or empty enumerator matches every node; otherwise the first hardware ID must begin with
// it, ignoring case, and continue with a backslash, so "USB" matches "usb\X" but not "USBX\Y" or a
// bare "USB".
bool matchesEnumerator (const NodeSnapshot& node, const char* enumerator)
{
    if (enumerator == nullptr || *enumerator == '\0')
        return true;
    const size_t length = std::strlen (enumerator);
    return ! node.hardwareIds.empty() && node.hardwareIds.front().size() > length
        && ::strncasecmp (node.hardwareIds.front().c_str(), enumerator, length) == 0
        && node.hardwareIds.front()[length] == '\\';
}

// classGuid is read only when DIGCF_ALLCLASSES is not set, which is when SetupDiGetClassDevsA has
// already required it non-null; interface mode needs a HID path.
bool belongs (const NodeSnapshot& node, const GUID* classGuid, DWORD flags)
{
    if ((flags & DIGCF_PRESENT) != 0 && ! node.present)
        return false;
    if ((flags & DIGCF_DEVICEINTERFACE) != 0)
        return ! node.hidPath.empty() && ((flags & DIGCF_ALLCLASSES) != 0 || sameGuid (*classGuid, hidInterfaceClass));
    return (flags & DIGCF_ALLCLASSES) != 0 || sameGuid (*classGuid, usbSetupClass);
}

// Sizes must match exactly, so a caller passing a larger structure is refused with
// ERROR_INVALID_USER_BUFFER.
bool checkSize (DWORD given, size_t expected)
{
    if (given == expected)
        return true;
    SetLastError (ERROR_INVALID_USER_BUFFER);
    return false;
}

// The instance number set here is what deviceOf later matches to find the node again.
void describeDevice (const NodeSnapshot& node, SP_DEVINFO_DATA& data)
{
    data.ClassGuid = usbSetupClass;
    data.DevInst = deviceInstanceOf (node.name);
    data.Reserved = 0;
}

// The device of a SP_DEVINFO_DATA: matched by its instance number.
const NodeSnapshot* deviceOf (const DeviceInfoSet& set, const SP_DEVINFO_DATA* data)
{
    // A null structure gives ERROR_INVALID_PARAMETER, a wrong size ERROR_INVALID_USER_BUFFER, and
    // an instance not in the set ERROR_INVALID_PARAMETER.
    if (data == nullptr || data->cbSize != sizeof (SP_DEVINFO_DATA))
    {
        SetLastError (data == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_USER_BUFFER);
        return nullptr;
    }
    for (const auto& node : set.devices)
        if (deviceInstanceOf (node.name) == data->DevInst)
            return &node;
    SetLastError (ERROR_INVALID_PARAMETER);
    return nullptr;
}

// Hardware IDs as REG_MULTI_SZ: each string with its NUL, then one more NUL.
std::string multiString (const std::vector<std::string>& strings)
{
    // {"A", "B"} becomes "A\0B\0\0", 5 bytes; an empty list would give a single NUL.
    std::string out;
    for (const auto& s : strings)
        out.append (s).push_back ('\0');
    out.push_back ('\0');
    return out;
}
} // namespace
} // namespace winport

using namespace winport;

WINPORT_API HDEVINFO WINAPI SetupDiGetClassDevsA (const GUID* ClassGuid, PCSTR Enumerator, HWND, DWORD Flags)
{
    // A class GUID is required unless every class is asked for, since belongs reads it otherwise.
    if (ClassGuid == nullptr && (Flags & DIGCF_ALLCLASSES) == 0)
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto set = std::make_unique<DeviceInfoSet>();
    set->withInterfaces = (Flags & DIGCF_DEVICEINTERFACE) != 0;
    // Matching nodes are moved out of the freshly read list into the set.
    for (auto& node : readAllNodes())
        if (belongs (node, ClassGuid, Flags) && matchesEnumerator (node, Enumerator))
            set->devices.push_back (std::move (node));

    // The set stays owned by the unique_ptr until its pointer is in the live list, so it is freed
    // if the insert throws.
    auto& live = liveSets();
    std::lock_guard<std::mutex> guard (live.lock);
    live.sets.insert (set.get());
    return set.release();
}

WINPORT_API BOOL WINAPI SetupDiDestroyDeviceInfoList (HDEVINFO DeviceInfoSet)
{
    auto& live = liveSets();
    std::lock_guard<std::mutex> guard (live.lock);
    auto* set = static_cast<winport::DeviceInfoSet*> (DeviceInfoSet);
    // Erasing under the lock means a second destroy of the same handle fails with
    // ERROR_INVALID_HANDLE instead of deleting twice.
    if (live.sets.erase (set) == 0)
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete set;
    return TRUE;
}

WINPORT_API BOOL WINAPI SetupDiEnumDeviceInfo (HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData)
{
    auto* set = findSet (DeviceInfoSet);
    if (set == nullptr)
        return FALSE;
    // checkSize sets ERROR_INVALID_USER_BUFFER itself; only the null case needs its own error
    // here.
    if (DeviceInfoData == nullptr || ! checkSize (DeviceInfoData->cbSize, sizeof (SP_DEVINFO_DATA)))
    {
        if (DeviceInfoData == nullptr)
            SetLastError (ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // ERROR_NO_MORE_ITEMS is how callers learn that the enumeration has ended.
    if (MemberIndex >= set->devices.size())
    {
        SetLastError (ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    describeDevice (set->devices[MemberIndex], *DeviceInfoData);
    return TRUE;
}

WINPORT_API BOOL WINAPI SetupDiEnumDeviceInterfaces (HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                     const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                                     PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData)
{
    auto* set = findSet (DeviceInfoSet);
    if (set == nullptr)
        return FALSE;
    if (InterfaceClassGuid == nullptr || DeviceInterfaceData == nullptr)
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (! checkSize (DeviceInterfaceData->cbSize, sizeof (SP_DEVICE_INTERFACE_DATA)))
        return FALSE;

    // The set's interfaces, or only those of one of its devices.
    std::vector<size_t> candidates;
    const NodeSnapshot* only = DeviceInfoData == nullptr ? nullptr : deviceOf (*set, DeviceInfoData);
    if (DeviceInfoData != nullptr && only == nullptr)
        return FALSE;
    // A set made without DIGCF_DEVICEINTERFACE, or any class other than the HID interface class,
    // has no candidates, so index 0 already reports no more items.
    if (set->withInterfaces && sameGuid (*InterfaceClassGuid, hidInterfaceClass))
        for (size_t i = 0; i < set->devices.size(); ++i)
            if (only == nullptr || only == &set->devices[i])
                candidates.push_back (i);
    if (MemberIndex >= candidates.size())
    {
        SetLastError (ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    const auto& node = set->devices[candidates[MemberIndex]];
    DeviceInterfaceData->InterfaceClassGuid = hidInterfaceClass;
    DeviceInterfaceData->Flags = node.present ? SPINT_ACTIVE : 0;
    // Stores the device's index plus one, so that 0 marks data this function never filled; the
    // detail call reads it back.
    DeviceInterfaceData->Reserved = candidates[MemberIndex] + 1;
    return TRUE;
}

WINPORT_API BOOL WINAPI SetupDiGetDeviceInterfaceDetailA (HDEVINFO DeviceInfoSet,
                                                          PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                                          PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
                                                          DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                                          PSP_DEVINFO_DATA DeviceInfoData)
{
    auto* set = findSet (DeviceInfoSet);
    if (set == nullptr)
        return FALSE;
    // Reserved must lie in 1..size, the range SetupDiEnumDeviceInterfaces writes for this set.
    if (DeviceInterfaceData == nullptr || DeviceInterfaceData->cbSize != sizeof (SP_DEVICE_INTERFACE_DATA)
        || DeviceInterfaceData->Reserved == 0 || DeviceInterfaceData->Reserved > set->devices.size())
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Buffer and size must be both present or both absent; both absent is the call that asks only
    // for the required size.
    if ((DeviceInterfaceDetailData == nullptr) != (DeviceInterfaceDetailDataSize == 0)
        || (DeviceInterfaceDetailData != nullptr
            && ! checkSize (DeviceInterfaceDetailData->cbSize, sizeof (SP_DEVICE_INTERFACE_DETAIL_DATA_A))))
    {
        SetLastError (ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (DeviceInfoData != nullptr && ! checkSize (DeviceInfoData->cbSize, sizeof (SP_DEVINFO_DATA)))
        return FALSE;

    const auto& node = set->devices[DeviceInterfaceData->Reserved - 1];
    // A HID path of 10 characters needs the offset of DevicePath plus 11 bytes, counting its NUL.
    const size_t required = offsetof (SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + node.hidPath.size() + 1;
    if (RequiredSize != nullptr)
        *RequiredSize = static_cast<DWORD> (required);
    if (DeviceInfoData != nullptr)
        describeDevice (node, *DeviceInfoData);
    // RequiredSize and DeviceInfoData are filled before this check, so a size-only call still
    // returns them while failing with ERROR_INSUFFICIENT_BUFFER.
    if (DeviceInterfaceDetailDataSize < required)
    {
        SetLastError (ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy (DeviceInterfaceDetailData->DevicePath, node.hidPath.c_str(), node.hidPath.size() + 1);
    return TRUE;
}

WINPORT_API BOOL WINAPI SetupDiGetDeviceRegistryPropertyA (HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                           DWORD Property, PDWORD PropertyRegDataType,
                                                           PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                                           PDWORD RequiredSize)
{
    auto* set = findSet (DeviceInfoSet);
    if (set == nullptr)
        return FALSE;
    const NodeSnapshot* node = deviceOf (*set, DeviceInfoData);
    if (node == nullptr)
        return FALSE;
    // A null buffer is accepted only with size 0, the size-query form.
    if (PropertyBuffer == nullptr && PropertyBufferSize != 0)
    {
        SetLastError (ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // Only SPDRP_HARDWAREID is answered; any other property, or a node without hardware IDs, gives
    // ERROR_INVALID_DATA.
    if (Property != SPDRP_HARDWAREID || node->hardwareIds.empty())
    {
        SetLastError (ERROR_INVALID_DATA);
        return FALSE;
    }
    const std::string value = multiString (node->hardwareIds);
    if (PropertyRegDataType != nullptr)
        *PropertyRegDataType = REG_MULTI_SZ;
    if (RequiredSize != nullptr)
        *RequiredSize = static_cast<DWORD> (value.size());
    // With a null buffer and size 0 this fails with ERROR_INSUFFICIENT_BUFFER after RequiredSize
    // and the type have been written.
    if (PropertyBufferSize < value.size())
    {
        SetLastError (ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy (PropertyBuffer, value.data(), value.size());
    return TRUE;
}
