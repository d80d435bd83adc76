// Opening and closing one controller interface record.
#include "DeviceRecord.h"

#include <cstring>

namespace
{
// Both nullptr and INVALID_HANDLE_VALUE count as no handle: a zero-filled record holds the first,
// ClearRecord sets the second.
bool HandleIsOpen (HANDLE handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// Both sharing modes are granted so this open neither fails on nor blocks another open of the same
// interface; OPEN_EXISTING never creates anything.
HANDLE OpenPath (const char* path, DWORD access, DWORD flags)
{
    return CreateFileA (path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
}

// Takes the address of a pointer field, so one helper serves every field type; nulling it
// afterwards makes a second CloseDevice on the same record harmless.
void FreeAndClear (void* pointerToBlock)
{
    void** block = static_cast<void**> (pointerToBlock);
    FreeBlock (*block);
    *block = nullptr;
}

// A value table entry for one declared value capability.
void FillValueEntry (ValueEntry* entry, const HIDP_VALUE_CAPS& caps)
{
    entry->usagePage = caps.UsagePage;
    entry->status = HIDP_STATUS_SUCCESS;
    entry->reportId = caps.ReportID;
    entry->usage = caps.Range.UsageMin;  // same place as NotRange.Usage
    // Every entry claims a full payload, whatever size the capability declares.
    entry->length = payloadSize;
}

// Reads count value capabilities of one report type into a new array.
bool ReadValueCaps (HIDP_REPORT_TYPE type, int count, PHIDP_PREPARSED_DATA preparsed, HIDP_VALUE_CAPS** caps)
{
    *caps = static_cast<HIDP_VALUE_CAPS*> (AllocZeroed (sizeof (HIDP_VALUE_CAPS) * (size_t) (count > 0 ? count : 1)));
    // The array always has at least one element, so a zero count still yields a block that
    // CloseDevice frees.
    if (*caps == nullptr)
        return false;
    USHORT length = (USHORT) count;
    // With no declared values the query is skipped and the single element stays zero-filled.
    if (count > 0)
        HidP_GetValueCaps (type, *caps, &length, preparsed);
    return true;
}
} // namespace

bool IsControllerPath (const char* path)
{
    return path != nullptr && std::strstr (path, controllerPathId) != nullptr;
}

void ClearRecord (DeviceRecord* record)
{
    // Zero-filling alone would leave the handle nullptr; closed records use INVALID_HANDLE_VALUE
    // instead.
    std::memset (record, 0, sizeof (*record));
    record->handle = INVALID_HANDLE_VALUE;
}

bool BuildValueTables (DeviceRecord* record)
{
    // An early return leaves whatever was already allocated in the record; OpenDevice's failure
    // path releases it through CloseDevice.
    record->inputBuffer = static_cast<uint8_t*> (AllocZeroed (inputBufferSize));
    if (record->inputBuffer == nullptr)
        return false;

    const int inputCount = record->caps.NumberInputValueCaps;
    if (! ReadValueCaps (HidP_Input, inputCount, record->preparsedData, &record->inputValueCaps))
        return false;
    record->inputValueCount = inputCount;

    record->inputValues = static_cast<ValueEntry*> (AllocZeroed (sizeof (ValueEntry) * inputValueSlots));
    if (record->inputValues == nullptr)
        return false;
    // The table has 64 entries however many values the interface declares.
    for (int i = 0; i < inputCount && i < inputValueSlots; ++i)
        FillValueEntry (&record->inputValues[i], record->inputValueCaps[i]);

    const size_t outputLength = record->caps.OutputReportByteLength;
    // An interface without output reports still gets a one-byte buffer.
    record->outputBuffer = static_cast<uint8_t*> (AllocZeroed (outputLength > 0 ? outputLength : 1));
    if (record->outputBuffer == nullptr)
        return false;

    const int outputCount = record->caps.NumberOutputValueCaps;
    if (! ReadValueCaps (HidP_Output, outputCount, record->preparsedData, &record->outputValueCaps))
        return false;
    record->outputValueCount = outputCount;

    record->outputValues = static_cast<ValueEntry*> (AllocZeroed (sizeof (ValueEntry) * (size_t) (outputCount > 0 ? outputCount : 1)));
    if (record->outputValues == nullptr)
        return false;
    for (int i = 0; i < outputCount; ++i)
        FillValueEntry (&record->outputValues[i], record->outputValueCaps[i]);
    return true;
}

void CloseDevice (DeviceRecord* record)
{
    // Each field is released and then nulled or invalidated, so the record can be closed again or
    // reopened.
    FreeAndClear (&record->path);
    if (HandleIsOpen (record->handle))
        CloseHandle (record->handle);
    record->handle = INVALID_HANDLE_VALUE;
    if (record->preparsedData != nullptr)
        HidD_FreePreparsedData (record->preparsedData);
    record->preparsedData = nullptr;
    FreeAndClear (&record->inputBuffer);
    FreeAndClear (&record->inputValues);
    FreeAndClear (&record->inputValueCaps);
    FreeAndClear (&record->outputBuffer);
    FreeAndClear (&record->outputValues);
    FreeAndClear (&record->outputValueCaps);
}

bool OpenDevice (const char* path, bool read, bool write, bool overlapped, DeviceRecord* record)
{
    // The record must own nothing on entry, since ClearRecord overwrites it without freeing.
    ClearRecord (record);
    const size_t pathSize = std::strlen (path) + 1;
    record->path = static_cast<char*> (AllocZeroed (pathSize));
    if (record->path == nullptr)
        return false;
    std::memcpy (record->path, path, pathSize);
    record->present = 1;

    const DWORD access = (read ? GENERIC_READ : 0u) | (write ? GENERIC_WRITE : 0u);
    record->handle = OpenPath (path, access, 0);
    // The steps short-circuit: a failed open skips every query, and a failed preparsed-data read
    // skips the attribute and capability reads.
    const bool described = HandleIsOpen (record->handle)
                        && HidD_GetPreparsedData (record->handle, &record->preparsedData)
                        && HidD_GetAttributes (record->handle, &record->attributes)
                        && HidP_GetCaps (record->preparsedData, &record->caps) == HIDP_STATUS_SUCCESS;
    if (! described || ! BuildValueTables (record))
    {
        // CloseDevice frees what was acquired, then ClearRecord also resets fields it leaves, such
        // as present and caps.
        CloseDevice (record);
        ClearRecord (record);
        return false;
    }

    if (overlapped)
    {
        // The descriptor queries used a plain handle; the reopened overlapped handle keeps the
        // preparsed data and tables built from it, and a failed reopen undoes the whole open.
        CloseHandle (record->handle);
        record->handle = OpenPath (path, access, FILE_FLAG_OVERLAPPED);
        if (! HandleIsOpen (record->handle))
        {
            CloseDevice (record);
            ClearRecord (record);
            return false;
        }
    }
    return true;
}
