// The library's lifetime: one client at a time, start and stop, finalisation.
#include "LibraryFixture.h"

#include <atomic>
#include <thread>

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

// Finalising on another thread than the hidden window's cannot destroy the window, which
// still gets the change notices every top-level window gets: the finalised library
// builds no slot table from them and posts nothing, even to a callback the client left
// set.
TEST_F (LifetimeTest, AWindowLeftByFinalisingOnAnotherThreadLeavesDevicesAlone)
{
    start();
    std::thread ([] {
        HID_Stop();
        HID_Finalize();
    }).join();
    addController (0);
    ASSERT_TRUE (client.pumpUntil ([&] { return client.nodeChangeNotices >= 1; }));
    client.pumpFor (milliseconds (100));  // the notice sent to the hidden window with it
    EXPECT_EQ (HID_GetDeviceType (0), -1);
    EXPECT_TRUE (client.messages.empty());
}

// A client on another thread than the hidden window's: this thread made the window and
// dispatches its messages while the client's thread starts, then stops and finalises.
// Through the window, a reader that a failed read ended is replaced, quietly, and a
// controller that went away is announced.
TEST_F (LifetimeTest, AClientOnAnotherThreadThanTheHiddenWindowsIsServedThroughIt)
{
    qrv150sim::VirtualDevice& controller = addController (0);
    // The plug's notices are over before the hidden window is made, so that nothing
    // but the library's own locks orders what the two threads do with its state.
    ASSERT_TRUE (client.pumpUntil ([&] { return client.nodeChangeNotices >= 1; }));
    initialise();
    std::atomic<bool> removalHeard { false }, finalised { false };
    std::thread clientThread ([&] {
        HID_Start();
        while (! removalHeard)
            std::this_thread::sleep_for (milliseconds (1));
        HID_Stop();
        HID_SetCallback (nullptr, 0, 0, 0);
        HID_Finalize();
        finalised = true;
    });
    EXPECT_TRUE (waitForReader (0, controller));
    controller.sendInputReport (qrv150sim::Report (100, 0x19));  // longer than a report: the read fails
    EXPECT_TRUE (waitForReader (0, controller));                  // on its replacement
    controller.unplug();
    EXPECT_TRUE (client.pumpUntil ([&] { return client.countOf (removalMessage) == 1; }));
    removalHeard = true;
    client.pumpUntil ([&] { return finalised.load(); });
    clientThread.join();
    EXPECT_EQ (client.take(), (std::vector<Posted> { { removalMessage, 0, 0 } }));
}
