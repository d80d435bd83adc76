// A write the controller never takes: on Windows a HID output write has no time limit,
// so HID_Write stays in it (winport's strict mode, turned on here). Stopping,
// finalising and a removal must not wait for it; the removal ends it with 0.
#include "LibraryFixture.h"
#include "../../winport/tests/ScopedEnvironment.h"

#include <future>
#include <string>

using namespace hidtest;

enum class WhileWriteIsHeld { stop, finalize, removal };

class StalledWriteTest : public LibraryTest, public ::testing::WithParamInterface<WhileWriteIsHeld>
{
protected:
    ScopedEnvironment strict { "WINPORT_STRICT", "1" };
};

std::string whileWriteIsHeldName (WhileWriteIsHeld what)
{
    switch (what)
    {
        case WhileWriteIsHeld::stop: return "Stop";
        case WhileWriteIsHeld::finalize: return "Finalize";
        case WhileWriteIsHeld::removal: break;
    }
    return "Removal";
}

TEST_P (StalledWriteTest, NothingWaitsForTheHeldWrite)
{
    qrv150sim::VirtualDevice& device = addController (0);
    start();
    ASSERT_TRUE (waitForReader (0, device));
    device.setTakingReports (false);
    const Payload payload = payloadOf ({ 0xF0, 0x05 });
    auto write = std::async (std::launch::async, [&] { return HID_Write (0, payload.data(), 64); });
    // The write has its connection: it is in WriteFile, or just going in.
    ASSERT_TRUE (client.pumpUntil ([&] { return device.writerCount() == 1; }));

    switch (GetParam())
    {
        case WhileWriteIsHeld::stop:
            HID_Stop();
            EXPECT_EQ (HID_GetDeviceType (0), 38);
            break;
        case WhileWriteIsHeld::finalize:
            HID_Finalize();
            EXPECT_EQ (HID_Initialize (nullptr), 1);  // a new client may take the library
            break;
        case WhileWriteIsHeld::removal:
            device.unplug();
            ASSERT_TRUE (waitForType (0, -1));
            client.pumpFor (std::chrono::milliseconds (100));
            EXPECT_EQ (client.countOf (removalMessage), 1u);
            break;
    }
    device.unplug();  // the device goes away with the report it never took
    EXPECT_EQ (write.get(), 0);
    EXPECT_EQ (modelOf (0).reportCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P (Cases, StalledWriteTest,
                          ::testing::Values (WhileWriteIsHeld::stop, WhileWriteIsHeld::finalize, WhileWriteIsHeld::removal),
                          [] (const auto& info) { return whileWriteIsHeldName (info.param); });
