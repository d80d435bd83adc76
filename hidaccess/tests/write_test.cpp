// Output reports: one whole report with ID 0 per call.
#include "LibraryFixture.h"

using namespace hidtest;

// Every write test starts with controller 0 plugged and the library started with the client
// window.
class WriteTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        addController (0);
        start();
    }

    Payload counting() const
    {
        // Bytes 1 to 64, none of them zero, so any zero padding in a received report stands out.
        Payload payload;
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = (uint8_t) (i + 1);
        return payload;
    }
};

TEST_F (WriteTest, WholePayloadIsOneReportWithIdZero)
{
    const Payload payload = counting();
    EXPECT_EQ (HID_Write (0, payload.data(), 64), 1);
    ASSERT_TRUE (modelOf (0).waitForReports (1, std::chrono::seconds (10)));
    EXPECT_EQ (modelOf (0).reports().front(), reportOf (payload));
}

class ShortWriteTest : public WriteTest, public ::testing::WithParamInterface<int>
{
};

// The report is sent zero-padded; the result says the count written was not length + 1.
TEST_P (ShortWriteTest, ShortPayloadIsPaddedAndReportedAsZero)
{
    // With length 62 the report is 0x00, then 1 to 62, then two zeros; length 0 sends an all-zero
    // payload.
    const int length = GetParam();
    const Payload payload = counting();
    EXPECT_EQ (HID_Write (0, payload.data(), length), 0);
    ASSERT_TRUE (modelOf (0).waitForReports (1, std::chrono::seconds (10)));
    Payload padded {};
    std::copy (payload.begin(), payload.begin() + length, padded.begin());
    EXPECT_EQ (modelOf (0).reports().front(), reportOf (padded));
}

INSTANTIATE_TEST_SUITE_P (Lengths, ShortWriteTest, ::testing::Values (0, 1, 62, 63));

struct RefusedWrite
{
    int hidNo;
    int length;
};

class RefusedWriteTest : public WriteTest, public ::testing::WithParamInterface<RefusedWrite>
{
};

TEST_P (RefusedWriteTest, SendsNothing)
{
    const RefusedWrite row = GetParam();
    // Big enough for the 200-byte case, so the refused call never reads past the buffer.
    uint8_t data[200] = { 0xF0 };
    EXPECT_EQ (HID_Write (row.hidNo, data, row.length), 0);
    const Payload marker = payloadOf ({ 0xF0, 0x99 });
    // A good write after the refused one: once it arrives, the recorded reports must be this one
    // alone, so any report from the refused call would show.
    ASSERT_EQ (HID_Write (0, marker.data(), 64), 1);
    ASSERT_TRUE (modelOf (0).waitForReports (1, std::chrono::seconds (10)));
    EXPECT_EQ (modelOf (0).reports(), (std::vector<qrv150sim::Report> { reportOf (marker) }));
}

// Only controller 0 exists here, so every HID number other than 0 has nothing to write to.
INSTANTIATE_TEST_SUITE_P (Arguments, RefusedWriteTest,
                          ::testing::Values (RefusedWrite { 0, 65 }, RefusedWrite { 0, 200 }, RefusedWrite { 0, -1 },
                                             RefusedWrite { 1, 64 }, RefusedWrite { 127, 64 }, RefusedWrite { 128, 64 },
                                             RefusedWrite { -1, 64 }));

TEST_F (WriteTest, NullDataIsRefused)
{
    EXPECT_EQ (HID_Write (0, nullptr, 64), 0);
}

TEST_F (WriteTest, UnpluggedControllerIsRefused)
{
    deviceOf (0).unplug();
    // Waits until the library has handled the removal, so the write meets an unplugged controller.
    ASSERT_TRUE (waitForType (0, -1));
    const Payload payload = counting();
    EXPECT_EQ (HID_Write (0, payload.data(), 64), 0);
}
