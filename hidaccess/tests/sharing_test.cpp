// Another program holds the controller exclusively: the library still finds it, but
// can neither read nor write it until the other program lets go.
#include "LibraryFixture.h"

using namespace hidtest;

class SharingTest : public LibraryTest
{
protected:
    HANDLE holdExclusively (qrv150sim::VirtualDevice& device)
    {
        return CreateFileA (device.hidPath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
};

TEST_F (SharingTest, ControllerHeldExclusivelyIsFoundAndServedOnceReleased)
{
    qrv150sim::VirtualDevice& device = addController (0);
    const HANDLE holder = holdExclusively (device);
    ASSERT_NE (holder, INVALID_HANDLE_VALUE);
    start();

    // Enumeration opens query-only, which no share mode refuses.
    EXPECT_EQ (enumeratedHidNos(), (std::vector<int> { 0 }));
    EXPECT_EQ (HID_GetDeviceType (0), 38);
    const Payload payload = payloadOf ({ 0xF0, 0x01 });
    EXPECT_EQ (HID_Write (0, payload.data(), 64), 0);
    // No reader could open its record.
    int length = -1;
    inputOf (0, &length);
    EXPECT_EQ (length, 0);

    ASSERT_TRUE (CloseHandle (holder));
    // The next rescan opens the reader it could not open before.
    EXPECT_EQ (enumeratedHidNos(), (std::vector<int> { 0 }));
    EXPECT_TRUE (waitForReader (0, device));
    EXPECT_EQ (HID_Write (0, payload.data(), 64), 1);
    EXPECT_TRUE (client.pumpUntil ([&] { return modelOf (0).reportCount() == 1; }));
    EXPECT_EQ (client.countOf (arrivalMessage), 0u); // present since HID_Start
}

// The other program's handle outlives an unplug; the controller that comes back is a
// new device, which the library reads again. Each change is announced once.
TEST_F (SharingTest, ControllerPluggedInAgainIsReadDespiteTheOldHandle)
{
    qrv150sim::VirtualDevice& device = addController (0);
    const HANDLE holder = holdExclusively (device);
    ASSERT_NE (holder, INVALID_HANDLE_VALUE);
    start();
    device.unplug();
    ASSERT_TRUE (waitForType (0, -1));
    ASSERT_TRUE (device.plug());
    ASSERT_TRUE (waitForType (0, 38));
    EXPECT_TRUE (waitForReader (0, device));
    const Payload payload = payloadOf ({ 0xF0, 0x02 });
    EXPECT_EQ (HID_Write (0, payload.data(), 64), 1);
    client.pumpFor (std::chrono::milliseconds (100));
    EXPECT_EQ (client.countOf (removalMessage), 1u);
    EXPECT_EQ (client.countOf (arrivalMessage), 1u);
    CloseHandle (holder);
}
