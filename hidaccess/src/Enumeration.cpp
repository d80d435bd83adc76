// The list of all present controller interfaces, in interface order.
#include "State.h"

namespace
{
// An interface query that keeps failing with another error than "no more items" must
// not keep the enumeration going for ever.
constexpr DWORD maxSkippedIndexes = 256;

enum class Query { found, skipped, end, failed };

// The detail (with the path) of the interface at index, in a new block the caller frees.
Query ReadInterfacePath (HDEVINFO set, const GUID& hidClass, DWORD index, SP_DEVICE_INTERFACE_DETAIL_DATA_A** detail)
{
    *detail = nullptr;
    SP_DEVICE_INTERFACE_DATA interfaceData {};
    interfaceData.cbSize = sizeof (interfaceData);
    if (! SetupDiEnumDeviceInterfaces (set, nullptr, &hidClass, index, &interfaceData))
        return GetLastError() == ERROR_NO_MORE_ITEMS ? Query::end : Query::skipped;

    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailA (set, &interfaceData, nullptr, 0, &size, nullptr);
    if (size < sizeof (SP_DEVICE_INTERFACE_DETAIL_DATA_A))
        return Query::failed;
    // One more zero byte than asked for, so the path is terminated whatever the system wrote.
    *detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*> (AllocZeroed (size + 1));
    if (*detail == nullptr)
        return Query::failed;
    (*detail)->cbSize = sizeof (SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (! SetupDiGetDeviceInterfaceDetailA (set, &interfaceData, *detail, size, nullptr, nullptr))
        return Query::failed;
    return Query::found;
}

// Calls onController for every controller path of the set until it returns false, the
// interfaces end or one cannot be read; false when the walk failed.
template <typename Visitor>
bool VisitControllerPaths (HDEVINFO set, const GUID& hidClass, Visitor onController)
{
    DWORD skipped = 0;
    for (DWORD index = 0;; ++index)
    {
        SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail = nullptr;
        const Query query = ReadInterfacePath (set, hidClass, index, &detail);
        bool keepGoing = true;
        if (query == Query::found)
        {
            skipped = 0;
            if (IsControllerPath (detail->DevicePath))
                keepGoing = onController (detail->DevicePath);
        }
        FreeBlock (detail);
        if (query == Query::failed)
            return false;
        if (query == Query::end || ! keepGoing)
            return true;
        if (query == Query::skipped && ++skipped >= maxSkippedIndexes)
            return true;
    }
}
} // namespace

void FreeDeviceList (DeviceRecord* list, int count)
{
    if (list == nullptr)
        return;
    for (int i = 0; i < count; ++i)
        CloseDevice (&list[i]);
    FreeBlock (list);
}

bool EnumerateDevices (DeviceRecord** list, int* count)
{
    GUID hidClass;
    HidD_GetHidGuid (&hidClass);
    *list = nullptr;
    *count = 0;

    HDEVINFO set = SetupDiGetClassDevsA (&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE || set == nullptr)
        return false;

    // Pass 1: how many records. All of them, also beyond the slotCount HID numbers: a
    // merge must see every present path, or it would take a present controller listed
    // late for a removed one.
    int counted = 0;
    const bool countedAll = VisitControllerPaths (set, hidClass, [&] (const char*) {
        ++counted;
        return true;
    });
    if (! countedAll)
    {
        SetupDiDestroyDeviceInfoList (set);
        return false;
    }

    DeviceRecord* records = static_cast<DeviceRecord*> (AllocZeroed (sizeof (DeviceRecord) * (size_t) (counted > 0 ? counted : 1)));
    if (records == nullptr)
    {
        SetupDiDestroyDeviceInfoList (set);
        return false;
    }
    for (int i = 0; i < counted; ++i)
        ClearRecord (&records[i]);

    // Pass 2: open them. A controller that arrived after pass 1 has no room: the next
    // rescan finds it.
    int opened = 0;
    bool openFailed = false;
    const bool walked = VisitControllerPaths (set, hidClass, [&] (const char* path) {
        if (opened >= counted)
            return false;
        if (! OpenDevice (path, false, false, false, &records[opened]))
        {
            openFailed = true;
            return false;
        }
        ++opened;
        return true;
    });
    SetupDiDestroyDeviceInfoList (set);
    if (! walked || openFailed)
    {
        FreeDeviceList (records, opened);
        return false;
    }
    *list = records;
    *count = opened;
    return true;
}
