// Feeds arbitrary bytes to the report-descriptor parser: it must never crash, and
// what it accepts must describe reports that fit their own byte lengths.
#include "ReportDescriptor.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    winport::hid::ReportLayout layout;
    if (winport::hid::parseReportDescriptor (data, size, layout) != winport::hid::ParseError::none)
        return 0;
    if (layout.linkCollections == 0)
        std::abort();
    for (int type = 0; type < 3; ++type)
        for (const auto& cap : layout.valueCaps[type])
        {
            const size_t bits = static_cast<size_t> (cap.BitSize) * cap.ReportCount;
            if (layout.byteLength[type] == 0 || bits > (layout.byteLength[type] - 1u) * 8u)
                std::abort();
            if (cap.LinkCollection >= layout.linkCollections)
                std::abort();
        }
    return 0;
}
