// The slot table: rescans in their two modes and the exports that read the table.
#include "qrv150hid.h"
#include "State.h"

#include <cstring>

void ClearDeviceList()
{
    FreeDeviceList (deviceList, deviceCount);
    deviceList = nullptr;
    deviceCount = 0;
}

namespace
{
int FindPath (const DeviceRecord* list, int count, const char* path)
{
    for (int i = 0; i < count; ++i)
        if (list[i].path != nullptr && std::strcmp (list[i].path, path) == 0)
            return i;
    return -1;
}

int TypeOfRecord (const DeviceRecord& record)
{
    return record.present && IsControllerPath (record.path) ? DeviceTypeController : DeviceTypeNone;
}

void StopAllReaders()
{
    for (ReaderRecord& reader : readers)
        StopReader (&reader);
}

void FullRebuild()
{
    ClearDeviceList();
    for (int& type : deviceTypes)
        type = DeviceTypeNone;
    StopAllReaders();  // none runs unless started; this only makes sure

    if (! EnumerateDevices (&deviceList, &deviceCount))
        return;
    // The first slotCount in enumeration order get the HID numbers; the others none.
    for (int i = slotCount; i < deviceCount; ++i)
        CloseDevice (&deviceList[i]);
    if (deviceCount > slotCount)
        deviceCount = slotCount;
    for (int i = 0; i < deviceCount; ++i)
        deviceTypes[i] = TypeOfRecord (deviceList[i]);
    RefreshAudioAssociation();
}

// Slots whose path has gone lose their presence and their reader; paths that came
// back are present again.
void MarkRemovals (const DeviceRecord* fresh, int freshCount)
{
    for (int n = 0; n < deviceCount; ++n)
    {
        DeviceRecord& slot = deviceList[n];
        slot.present = FindPath (fresh, freshCount, slot.path) >= 0 ? 1 : 0;
        if (! slot.present)
            StopReader (&readers[n]);
    }
}

int LowestAbsentSlot()
{
    for (int n = 0; n < deviceCount; ++n)
        if (! deviceList[n].present)
            return n;
    return -1;
}

// One more slot at the end of the list; -1 when all slots are taken or memory is short
// (the path then waits for the next rescan).
int GrowList()
{
    if (deviceCount >= slotCount)
        return -1;
    DeviceRecord* grown = static_cast<DeviceRecord*> (AllocZeroed (sizeof (DeviceRecord) * (size_t) (deviceCount + 1)));
    if (grown == nullptr)
        return -1;
    if (deviceCount > 0)
        std::memcpy (grown, deviceList, sizeof (DeviceRecord) * (size_t) deviceCount);
    ClearRecord (&grown[deviceCount]);
    FreeBlock (deviceList);
    deviceList = grown;
    return deviceCount++;
}

// Gives each new path a slot: the lowest without a present device, else a new one.
bool PlaceNewPaths (DeviceRecord* fresh, int freshCount)
{
    bool added = false;
    for (int i = 0; i < freshCount; ++i)
    {
        if (FindPath (deviceList, deviceCount, fresh[i].path) >= 0)
            continue;
        int slot = LowestAbsentSlot();
        if (slot >= 0)
            CloseDevice (&deviceList[slot]);
        else
            slot = GrowList();
        if (slot < 0)
            continue;
        deviceList[slot] = fresh[i];  // the slot now owns the record
        ClearRecord (&fresh[i]);
        added = true;
    }
    return added;
}

void UpdateTypesAndReaders()
{
    for (int n = 0; n < deviceCount; ++n)
    {
        deviceTypes[n] = TypeOfRecord (deviceList[n]);
        if (deviceTypes[n] != DeviceTypeNone)
            EnsureReader (&readers[n], deviceList[n].path, n);
    }
    for (int n = deviceCount; n < slotCount; ++n)
        deviceTypes[n] = DeviceTypeNone;
}

void Merge()
{
    DeviceRecord* fresh = nullptr;
    int freshCount = 0;
    if (! EnumerateDevices (&fresh, &freshCount))
        return;
    MarkRemovals (fresh, freshCount);
    const bool added = PlaceNewPaths (fresh, freshCount);
    FreeDeviceList (fresh, freshCount);
    UpdateTypesAndReaders();
    if (added)
        RefreshAudioAssociation();
}
} // namespace

void RescanDevices()
{
    std::lock_guard<std::recursive_mutex> guard (deviceListLock);
    if (started)
        Merge();
    else
        FullRebuild();
}

int CountDevices()
{
    std::lock_guard<std::recursive_mutex> guard (deviceListLock);
    RescanDevices();
    int count = 0;
    for (int type : deviceTypes)
        if (type != DeviceTypeNone)
            ++count;
    return count;
}

int QRV150HID_CALL HID_GetDeviceCount (void)
{
    return CountDevices();
}

int QRV150HID_CALL HID_EnumHIDno (int* hidNoList)
{
    std::lock_guard<std::recursive_mutex> guard (deviceListLock);
    RescanDevices();
    int written = 0;
    for (int hidNo = 0; hidNo < slotCount; ++hidNo)
        if (deviceTypes[hidNo] != DeviceTypeNone && hidNoList != nullptr)
            hidNoList[written++] = hidNo;
    return written;
}

int QRV150HID_CALL HID_GetDeviceType (int hidNo)
{
    if (hidNo < 0 || hidNo >= slotCount)
        return DeviceTypeNone;
    std::lock_guard<std::recursive_mutex> guard (deviceListLock);
    return deviceTypes[hidNo];
}
