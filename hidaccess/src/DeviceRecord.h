// One HID interface of the controller: path, handle, capabilities, report buffers and
// the audio association fields; and the enumeration of all present interfaces.
#pragma once

#include "Platform.h"

#include <cstdint>

constexpr int inputBufferSize = 256;
constexpr int inputValueSlots = 64;
constexpr int valueDataSize = 256;
constexpr int payloadSize = 64;
constexpr int reportSize = payloadSize + 1;
constexpr int descriptionSize = 1024;

// The controller's interfaces are those whose path contains this (case-sensitive).
constexpr const char* controllerPathId = "vid_7c5d&pid_0026";

struct ValueEntry
{
    uint16_t usagePage;
    uint32_t status;
    uint32_t reportId;
    uint16_t usage;
    uint8_t data[valueDataSize];
    uint16_t length;
};

struct DeviceRecord
{
    char* path;
    HANDLE handle;
    int present;
    GUID endpoint1;
    GUID endpoint2;
    int duplicate;
    char description1[descriptionSize];
    char description2[descriptionSize];
    PHIDP_PREPARSED_DATA preparsedData;
    HIDP_CAPS caps;
    HIDD_ATTRIBUTES attributes;
    uint8_t* inputBuffer;
    ValueEntry* inputValues;
    int inputValueCount;
    HIDP_VALUE_CAPS* inputValueCaps;
    uint8_t* outputBuffer;
    ValueEntry* outputValues;
    int outputValueCount;
    HIDP_VALUE_CAPS* outputValueCaps;
};

// The library's allocator: every block starts zero-filled.
void* AllocZeroed (size_t size);
void FreeBlock (void* block);

// Opens path into a zero-filled record; a failed open leaves the record owning nothing.
bool OpenDevice (const char* path, bool read, bool write, bool overlapped, DeviceRecord* record);
bool BuildValueTables (DeviceRecord* record);
// Releases all a record owns; the record is closed (handle INVALID_HANDLE_VALUE).
void CloseDevice (DeviceRecord* record);
// A record that owns nothing, as a closed record is.
void ClearRecord (DeviceRecord* record);

bool IsControllerPath (const char* path);

// A new list of all present controller interfaces, in interface order.
bool EnumerateDevices (DeviceRecord** list, int* count);
void FreeDeviceList (DeviceRecord* list, int count);
