// HID parsing interface: capabilities of a device from its preparsed report
// description, as the product code uses them; implemented by libwinport.
#pragma once

#include <windows.h>

#include "hidusage.h"

typedef LONG NTSTATUS;
typedef BYTE BOOLEAN;

typedef struct _HIDP_PREPARSED_DATA* PHIDP_PREPARSED_DATA;

// Input, output and feature are 0, 1 and 2, so a report type can index per-type arrays.
typedef enum _HIDP_REPORT_TYPE { HidP_Input, HidP_Output, HidP_Feature } HIDP_REPORT_TYPE;

typedef struct _HIDP_CAPS {
    USAGE Usage;
    USAGE UsagePage;
    // Byte lengths count the report ID byte, so a report of byteLength bytes carries at most
    // (byteLength - 1) * 8 bits of data; 0 means there is no report of that type.
    USHORT InputReportByteLength;
    USHORT OutputReportByteLength;
    USHORT FeatureReportByteLength;
    USHORT Reserved[17];
    // Each value cap's LinkCollection indexes these nodes, so it stays below this count.
    USHORT NumberLinkCollectionNodes;
    USHORT NumberInputButtonCaps;
    USHORT NumberInputValueCaps;
    USHORT NumberInputDataIndices;
    USHORT NumberOutputButtonCaps;
    USHORT NumberOutputValueCaps;
    USHORT NumberOutputDataIndices;
    USHORT NumberFeatureButtonCaps;
    USHORT NumberFeatureValueCaps;
    USHORT NumberFeatureDataIndices;
} HIDP_CAPS, *PHIDP_CAPS;

typedef struct _HIDP_VALUE_CAPS {
    USAGE UsagePage;
    UCHAR ReportID;
    BOOLEAN IsAlias;
    USHORT BitField;
    USHORT LinkCollection;
    USAGE LinkUsage;
    USAGE LinkUsagePage;
    BOOLEAN IsRange;
    BOOLEAN IsStringRange;
    BOOLEAN IsDesignatorRange;
    BOOLEAN IsAbsolute;
    BOOLEAN HasNull;
    UCHAR Reserved;
    // A value cap spans BitSize * ReportCount bits; for example, 8 bits times 4 reports gives 32.
    USHORT BitSize;
    USHORT ReportCount;
    USHORT Reserved2[5];
    ULONG UnitsExp;
    ULONG Units;
    LONG LogicalMin;
    LONG LogicalMax;
    LONG PhysicalMin;
    LONG PhysicalMax;
    // Range applies when IsRange is set and NotRange otherwise; both overlay the same bytes.
    union {
        struct {
            USAGE UsageMin;
            USAGE UsageMax;
            USHORT StringMin;
            USHORT StringMax;
            USHORT DesignatorMin;
            USHORT DesignatorMax;
            USHORT DataIndexMin;
            USHORT DataIndexMax;
        } Range;
        struct {
            USAGE Usage;
            USAGE Reserved1;
            USHORT StringIndex;
            USHORT Reserved2;
            USHORT DesignatorIndex;
            USHORT Reserved3;
            USHORT DataIndex;
            USHORT Reserved4;
        } NotRange;
    };
} HIDP_VALUE_CAPS, *PHIDP_VALUE_CAPS;

// Status codes of the HidP_ functions.
#define HIDP_STATUS_SUCCESS ((NTSTATUS)0x00110000)
// Failures have the top bits set, so as a signed NTSTATUS they are negative, while success is
// positive.
#define HIDP_STATUS_INVALID_PREPARSED_DATA ((NTSTATUS)0xC0110001)
#define HIDP_STATUS_INVALID_REPORT_TYPE ((NTSTATUS)0xC0110002)
#define HIDP_STATUS_USAGE_NOT_FOUND ((NTSTATUS)0xC0110004)
#define HIDP_STATUS_BUFFER_TOO_SMALL ((NTSTATUS)0xC0110007)

WINPORT_API NTSTATUS WINAPI HidP_GetCaps (PHIDP_PREPARSED_DATA PreparsedData, PHIDP_CAPS Capabilities);
// ValueCapsLength gives the room in ValueCaps on entry and the count written on return; too little
// room yields HIDP_STATUS_BUFFER_TOO_SMALL.
WINPORT_API NTSTATUS WINAPI HidP_GetValueCaps (HIDP_REPORT_TYPE ReportType, PHIDP_VALUE_CAPS ValueCaps,
                                               PUSHORT ValueCapsLength, PHIDP_PREPARSED_DATA PreparsedData);
