// Capabilities that the HID class computes from a device's report descriptor.
#include "DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace devicetest;
using qrv150sim::controllerIdentity;
using qrv150sim::controllerReportDescriptor;
using qrv150sim::TempRoot;
using qrv150sim::VirtualDevice;

namespace
{
using Bytes = std::vector<uint8_t>;

// One parameter set: the descriptor given to the device, whether HidD_GetPreparsedData must
// succeed on it, and the HIDP_CAPS values expected when it does; refused cases leave the numbers
// at zero, and those are never compared.
struct DescriptorCase
{
    const char* name;
    Bytes descriptor;
    bool parses;
    USHORT inputLength = 0, outputLength = 0, featureLength = 0;
    USHORT inputValueCaps = 0, outputValueCaps = 0;
    USAGE usagePage = 0, usage = 0;
};

Bytes withReportIds()
{
    return { 0x05, 0x01, 0x09, 0x05, 0xA1, 0x01,       // Generic desktop, game pad, application
             0x85, 0x01, 0x09, 0x30, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x08, 0x81, 0x02, // ID 1: 8 bytes in
             0x85, 0x02, 0x09, 0x31, 0x95, 0x10, 0x81, 0x02,                                   // ID 2: 16 bytes in
             0x85, 0x03, 0x09, 0x32, 0x95, 0x04, 0x91, 0x02,                                   // ID 3: 4 bytes out
             0x85, 0x04, 0x09, 0x33, 0x95, 0x02, 0xB1, 0x02,                                   // ID 4: 2 bytes feature
             0xC0 };
}

Bytes buttonsInValuesOut()
{
    return { 0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
             0x05, 0x09, 0x19, 0x01, 0x29, 0x08, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, // 8 buttons
             0x06, 0x00, 0xFF, 0x09, 0x02, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x91, 0x02,       // 64 bytes out
             0xC0 };
}

Bytes twoUsagesOneItem()
{
    return { 0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x81, 0x25, 0x7F,
             0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0 };
}

// resize would pad with zero bytes if keep exceeded the descriptor, but every caller here passes a
// length below the descriptor's size.
Bytes controllerWithout (size_t keep) // the first `keep` bytes only
{
    auto bytes = controllerReportDescriptor();
    bytes.resize (keep);
    return bytes;
}

// Each name becomes the test name through the generator below, so names must be unique
// identifiers. Report lengths include one leading report-ID byte: the controller's 64-byte reports
// show as 65, and with IDs the 16-byte input report of ID 2 gives 17, the 4-byte output 5 and the
// 2-byte feature 3.
const DescriptorCase cases[] = {
    { "Controller", controllerReportDescriptor(), true, 65, 65, 0, 1, 1, 0xFF00, 0x0001 },
    { "ReportIds", withReportIds(), true, 17, 5, 3, 2, 1, 0x0001, 0x0005 },
    { "NoInputValues", buttonsInValuesOut(), true, 2, 65, 0, 0, 1, 0xFF00, 0x0001 },
    { "TwoUsagesInOneItem", twoUsagesOneItem(), true, 3, 0, 0, 2, 0, 0x0001, 0x0002 },
    { "LongItemSkipped", Bytes { 0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x01,
                                 0x75, 0x08, 0x95, 0x02, 0x81, 0x02, 0xC0 },
      true, 3, 0, 0, 1, 0, 0xFF00, 0x0001 },
    { "FieldOfNoBits", Bytes { 0x09, 0x01, 0xA1, 0x01, 0x09, 0x01, 0x95, 0x10, 0x81, 0x02, 0xC0 }, true, 0, 0, 0, 0, 0, 0, 0x0001 },
    { "Empty", Bytes {}, false },
    { "EndWithoutCollection", Bytes { 0x09, 0x01, 0xC0 }, false },
    { "CollectionLeftOpen", controllerWithout (controllerReportDescriptor().size() - 1), false },
    { "TruncatedItemData", controllerWithout (13), false },
    { "TruncatedLongItem", Bytes { 0xA1, 0x01, 0xFE, 0x09, 0x00, 0x01 }, false },
    { "PopWithoutPush", Bytes { 0xB4, 0x09, 0x01, 0xA1, 0x01, 0xC0 }, false },
    { "ReportIdZero", Bytes { 0x09, 0x01, 0xA1, 0x01, 0x85, 0x00, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0 }, false },
    { "MixedReportIds", Bytes { 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0x85, 0x01, 0x81, 0x02, 0xC0 }, false },
    { "MainItemOutsideCollection", Bytes { 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xA1, 0x01, 0xC0 }, false },
    { "ReportTooLong", Bytes { 0x09, 0x01, 0xA1, 0x01, 0x77, 0xFF, 0xFF, 0xFF, 0x7F, 0x97, 0xFF, 0xFF, 0xFF, 0x7F,
                               0x81, 0x02, 0xC0 },
      false },
    { "UsageRangeBackwards", Bytes { 0x09, 0x01, 0xA1, 0x01, 0x19, 0x05, 0x29, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0 }, false },
};

class ReportDescriptor : public ::testing::TestWithParam<DescriptorCase>
{
protected:
    // gtest builds a fresh fixture for each test, so every case works under its own temporary
    // root.
    TempRoot root;

    // Plugs a device with the case's descriptor and asks for its preparsed data.
    PHIDP_PREPARSED_DATA preparse (VirtualDevice& device, BOOLEAN& ok)
    {
        // The test body has already plugged the device, so this second plug must also report
        // success.
        EXPECT_TRUE (device.plug());
        HANDLE query = openInterface (device.hidPath(), 0);
        EXPECT_NE (query, INVALID_HANDLE_VALUE);
        PHIDP_PREPARSED_DATA data = nullptr;
        // The result goes out through ok so the caller can compare it with the case's parses flag;
        // the query handle is closed here, while the preparsed data stays with the caller to free.
        ok = HidD_GetPreparsedData (query, &data);
        CloseHandle (query);
        return data;
    }
};

TEST_P (ReportDescriptor, CapabilitiesFollowFromTheDescriptor)
{
    const auto& param = GetParam();
    auto identity = controllerIdentity (0);
    identity.reportDescriptor = param.descriptor;
    VirtualDevice device (root.path(), identity);
    ASSERT_TRUE (device.plug());
    if (param.descriptor.empty()) // the device writes its default; make the file empty
        std::ofstream (device.nodeFolder() + "/hid/report-descriptor", std::ios::trunc);

    BOOLEAN ok = FALSE;
    PHIDP_PREPARSED_DATA data = preparse (device, ok);
    // ok != FALSE turns the BOOLEAN into a bool; refused cases end here, with no preparsed data to
    // free.
    ASSERT_EQ (ok != FALSE, param.parses);
    if (! param.parses)
        return;

    HIDP_CAPS caps {};
    ASSERT_EQ (HidP_GetCaps (data, &caps), HIDP_STATUS_SUCCESS);
    EXPECT_EQ (caps.UsagePage, param.usagePage);
    EXPECT_EQ (caps.Usage, param.usage);
    EXPECT_EQ (caps.InputReportByteLength, param.inputLength);
    EXPECT_EQ (caps.OutputReportByteLength, param.outputLength);
    EXPECT_EQ (caps.FeatureReportByteLength, param.featureLength);
    EXPECT_EQ (caps.NumberInputValueCaps, param.inputValueCaps);
    EXPECT_EQ (caps.NumberOutputValueCaps, param.outputValueCaps);

    // One spare element keeps values.data() pointing at real storage even when there are no input
    // value caps, while count still asks for exactly the reported number.
    std::vector<HIDP_VALUE_CAPS> values (caps.NumberInputValueCaps + 1u);
    USHORT count = caps.NumberInputValueCaps;
    const NTSTATUS status = HidP_GetValueCaps (HidP_Input, values.data(), &count, data);
    // With zero input value caps the call must answer HIDP_STATUS_USAGE_NOT_FOUND instead of
    // success; in both outcomes count must come back equal to the caps number.
    EXPECT_EQ (status, caps.NumberInputValueCaps == 0 ? HIDP_STATUS_USAGE_NOT_FOUND : HIDP_STATUS_SUCCESS);
    EXPECT_EQ (count, caps.NumberInputValueCaps);
    EXPECT_TRUE (HidD_FreePreparsedData (data));
}

INSTANTIATE_TEST_SUITE_P (Cases, ReportDescriptor, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<DescriptorCase>& info) { return std::string (info.param.name); });

// Input usage 1 and output usage 2 on page 0xFF00 each describe one unranged value of 64 eight-bit
// fields from 0 to 255 with report ID 0, which matches the 65-byte report lengths above.
TEST (ControllerDescriptor, ValueCapsDescribeTheSixtyFourBytePayloads)
{
    TempRoot root;
    VirtualDevice device (root.path(), controllerIdentity (0));
    ASSERT_TRUE (device.plug());
    HANDLE query = openInterface (device.hidPath(), 0);
    PHIDP_PREPARSED_DATA data = nullptr;
    ASSERT_TRUE (HidD_GetPreparsedData (query, &data));
    for (const auto& [type, usage] : { std::pair { HidP_Input, USAGE (1) }, std::pair { HidP_Output, USAGE (2) } })
    {
        HIDP_VALUE_CAPS cap {};
        // count is the buffer size in elements on entry; one element is enough for the single
        // value cap of each report type.
        USHORT count = 1;
        ASSERT_EQ (HidP_GetValueCaps (type, &cap, &count, data), HIDP_STATUS_SUCCESS);
        EXPECT_EQ (cap.UsagePage, 0xFF00);
        EXPECT_EQ (cap.ReportID, 0);
        EXPECT_FALSE (cap.IsRange);
        EXPECT_EQ (cap.NotRange.Usage, usage);
        EXPECT_EQ (cap.BitSize, 8);
        EXPECT_EQ (cap.ReportCount, 64);
        EXPECT_EQ (cap.LogicalMin, 0);
        EXPECT_EQ (cap.LogicalMax, 255);
    }
    HIDP_VALUE_CAPS none[1];
    // A count of 0 is a buffer of no elements, too small for the one input value cap; 7 is none of
    // the HIDP_REPORT_TYPE values and must be refused with its own status.
    USHORT count = 0;
    EXPECT_EQ (HidP_GetValueCaps (HidP_Input, none, &count, data), HIDP_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ (HidP_GetValueCaps (static_cast<HIDP_REPORT_TYPE> (7), none, &count, data), HIDP_STATUS_INVALID_REPORT_TYPE);
    EXPECT_TRUE (HidD_FreePreparsedData (data));
    CloseHandle (query);
}

// Every strict prefix of the controller's descriptor is incomplete and refused.
TEST (ControllerDescriptor, EveryTruncationIsRefused)
{
    TempRoot root;
    const auto whole = controllerReportDescriptor();
    // keep stops one short of the size, so the whole descriptor is never tried; keep 0 is the
    // empty descriptor and needs the same truncation of the written file as the parameterized
    // test.
    for (size_t keep = 0; keep < whole.size(); ++keep)
    {
        // Each pass builds its own device, with the pass number as the identity argument, and the
        // device goes away at the end of the pass.
        auto identity = controllerIdentity (static_cast<int> (keep));
        identity.reportDescriptor = controllerWithout (keep);
        VirtualDevice device (root.path(), identity);
        ASSERT_TRUE (device.plug());
        if (keep == 0)
            std::ofstream (device.nodeFolder() + "/hid/report-descriptor", std::ios::trunc);
        HANDLE query = openInterface (device.hidPath(), 0);
        PHIDP_PREPARSED_DATA data = nullptr;
        // The message names the prefix length so a failure shows which truncation was accepted.
        EXPECT_FALSE (HidD_GetPreparsedData (query, &data)) << keep << " bytes";
        CloseHandle (query);
    }
}

// Null preparsed data must be refused by HidP_GetCaps with its own status and by
// HidD_FreePreparsedData with FALSE.
TEST (ControllerDescriptor, CapsOfNoPreparsedDataAreRefused)
{
    HIDP_CAPS caps {};
    EXPECT_EQ (HidP_GetCaps (nullptr, &caps), HIDP_STATUS_INVALID_PREPARSED_DATA);
    EXPECT_FALSE (HidD_FreePreparsedData (nullptr));
}
} // namespace
