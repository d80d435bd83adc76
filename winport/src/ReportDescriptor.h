// Parser of HID report descriptors into what the HidP_ functions report: the
// top-level usage, the byte length of each report type (report ID byte included)
// and the value capabilities of each main item.
#pragma once

#include <hidpi.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace winport::hid
{
enum class ParseError
{
    none,
    empty,
    truncated,         // an item runs past the end
    badValue,          // a report ID of 0 or above 255, a usage range backwards, ...
    globalStack,       // pop without push, or pushes nested too deep
    collectionNesting, // end without collection, or a collection left open
    outsideCollection, // a main item before any collection
    mixedReportIds,    // some reports with an ID and some without
    tooLong,           // a report or a count beyond what the caps can describe
};

struct ReportLayout
{
    USAGE usagePage = 0;
    USAGE usage = 0;
    USHORT linkCollections = 0;
    USHORT byteLength[3] = {};    // by HIDP_REPORT_TYPE
    USHORT buttonCaps[3] = {};
    USHORT dataIndices[3] = {};
    std::vector<HIDP_VALUE_CAPS> valueCaps[3];
};

ParseError parseReportDescriptor (const uint8_t* data, size_t size, ReportLayout& layout);
} // namespace winport::hid
