// The library's lifetime: one client at a time, start and stop, finalisation.
#include "LibraryFixture.h"

using namespace hidtest;
using namespace std::chrono;

class LifetimeTest : public LibraryTest
{
};

TEST_F (LifetimeTest, SecondInitializeIsRefusedAndKeepsTheCallback)
{
    addController (0);
    start();
    EXPECT_EQ (HID_Initialize (nullptr), 0);
    deviceOf (0).unplug();
    ASSERT_TRUE (client.pumpUntil ([&] { return client.countOf (removalMessage) == 1; }));
}

TEST_F (LifetimeTest, FinalizeTwiceIsHarmlessAndFreesTheLibraryForTheNextClient)
{
    HID_Finalize();  // without HID_Initialize
    initialise();
    HID_Finalize();
    HID_Finalize();
    EXPECT_EQ (HID_Initialize (nullptr), 1);
}

TEST_F (LifetimeTest, InitializeAndStartPostNothing)
{
    addController (0);
    addController (1);
    start();
    ASSERT_TRUE (waitForReader (0, deviceOf (0)) && waitForReader (1, deviceOf (1)));
    client.pumpFor (milliseconds (200));
    EXPECT_TRUE (client.messages.empty());
    EXPECT_EQ (enumeratedHidNos(), (std::vector<int> { 0, 1 }));
}

TEST_F (LifetimeTest, SecondStartStartsNoSecondReader)
{
    qrv150sim::VirtualDevice& controller = addController (0);
    start();
    HID_Start();
    ASSERT_TRUE (waitForReader (0, controller));
    client.pumpFor (milliseconds (100));
    EXPECT_EQ (controller.readerCount(), 1u);

    controller.sendInputReport (reportOf (payloadOf ({ 0x19 })));
    ASSERT_TRUE (client.pumpUntil ([&] { return client.countOf (inputMessage) >= 1; }));
    client.pumpFor (milliseconds (100));
    EXPECT_EQ (client.take(), (std::vector<Posted> { { inputMessage, 0, 0 } }));
    EXPECT_EQ (enumeratedHidNos(), (std::vector<int> { 0 }));
}

TEST_F (LifetimeTest, AfterStopTypesStayAndWritesAreRefused)
{
    addController (0);
    addController (1);
    start();
    HID_Stop();
    EXPECT_EQ (HID_GetDeviceType (0), 38);
    EXPECT_EQ (HID_GetDeviceType (1), 38);
    const Payload payload = payloadOf ({ 0xF0 });
    EXPECT_EQ (HID_Write (0, payload.data(), 64), 0);
    EXPECT_EQ (HID_Write (1, payload.data(), 64), 0);
    int length = -1;
    inputOf (0, &length);
    EXPECT_EQ (length, 0);
    EXPECT_EQ (modelOf (0).reportCount() + modelOf (1).reportCount(), 0u);
    EXPECT_EQ (enumeratedHidNos(), (std::vector<int> { 0, 1 }));
}

TEST_F (LifetimeTest, StopWithReadsPendingReturnsWithinAWaitSlicePerReader)
{
    addController (0);
    addController (1);
    start();
    ASSERT_TRUE (waitForReader (0, deviceOf (0)) && waitForReader (1, deviceOf (1)));
    const auto begin = steady_clock::now();
    HID_Stop();
    EXPECT_LT (steady_clock::now() - begin, milliseconds (2 * 1000 + 500));
    ASSERT_TRUE (client.pumpUntil ([&] { return deviceOf (0).readerCount() == 0 && deviceOf (1).readerCount() == 0; }));
}

TEST_F (LifetimeTest, NoMessagesAfterFinalize)
{
    addController (0);
    start();
    HID_Finalize();
    deviceOf (0).unplug();
    client.pumpFor (milliseconds (200));
    EXPECT_TRUE (client.messages.empty());
    EXPECT_EQ (HID_GetDeviceType (0), 38);  // the table stays as it was
}
