// The slot table: enumeration order, which interfaces are taken, HID numbers that stay
// put while started, renumbering while not, and the arrival and removal messages.
#include "LibraryFixture.h"

#include <filesystem>

#include <fstream>
#include <thread>
#include <sys/stat.h>

using namespace hidtest;

namespace
{
// A HID interface node with only its files: enough to be listed, never opened.
void writeListedOnlyNode (const std::string& root, const std::string& node, const std::string& hidPath)
{
    const std::string folder = root + "/devices/" + node;
    mkdir ((root + "/devices").c_str(), 0755);
    mkdir (folder.c_str(), 0755);
    mkdir ((folder + "/hid").c_str(), 0755);
    std::ofstream (folder + "/hid/path") << hidPath << "\n";
    std::ofstream (folder + "/hid/attributes") << "7C5D 0026 0102\n";
    std::ofstream (folder + "/hardware-ids") << "USB\\VID_7C5D&PID_0026\n";
    std::ofstream (folder + "/present");
}

// Sends one payload to hidNo and tells which controller received it.
int receiverOf (std::vector<Controller>& controllers, int hidNo)
{
    std::vector<size_t> before;
    for (Controller& c : controllers)
        before.push_back (c.model->reportCount());
    const Payload payload = payloadOf ({ 0xF0, 0x01 });
    if (HID_Write (hidNo, payload.data(), 64) != 1)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        for (size_t i = 0; i < controllers.size(); ++i)
            if (controllers[i].model->reportCount() > before[i])
                return (int) i;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return -1;
}
// True when the library has queued a message for the client that is not yet dispatched.
// Looks at posted messages only: a look that handled the device changes sent meanwhile
// would itself make the library post.
bool clientMessageQueued (const ClientWindow& client)
{
    MSG message;
    return PeekMessageA (&message, client.handle(), removalMessage, inputMessage, PM_NOREMOVE | PM_QS_POSTMESSAGE) != FALSE;
}
} // namespace

class SlotsTest : public LibraryTest
{
};

TEST_F (SlotsTest, NoControllerGivesNoHidNumbers)
{
    initialise();
    EXPECT_TRUE (enumeratedHidNos().empty());
    EXPECT_EQ (HID_GetDeviceCount(), 0);
    for (int hidNo = -1; hidNo <= 128; ++hidNo)
        EXPECT_EQ (HID_GetDeviceType (hidNo), -1) << hidNo;
}

TEST_F (SlotsTest, TwoControllersTakeHidNumbersInInterfaceOrder)
{
    addController (1);
    addController (0);  // its node comes first
    initialise();
    EXPECT_EQ (enumeratedHidNos(), (std::vector<int> { 0, 1 }));
    EXPECT_EQ (HID_GetDeviceCount(), 2);
    EXPECT_EQ (HID_GetDeviceType (0), 38);
    EXPECT_EQ (HID_GetDeviceType (1), 38);
    EXPECT_EQ (HID_GetDeviceType (2), -1);
    EXPECT_EQ (receiverOf (controllers, 0), 1);
    EXPECT_EQ (receiverOf (controllers, 1), 0);
}

TEST_F (SlotsTest, OtherDevicesAndUpperCaseIdsAreNotTaken)
{
    addDevice (qrv150sim::otherVendorIdentity (0));
    writeListedOnlyNode (root.path(), "aa-upper", "\\\\?\\HID#VID_7C5D&PID_0026#7&aa&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    addController (0);
    initialise();
    EXPECT_EQ (enumeratedHidNos(), (std::vector<int> { 0 }));
    EXPECT_EQ (HID_GetDeviceCount(), 1);
    EXPECT_EQ (receiverOf (controllers, 0), 1);
}

TEST_F (SlotsTest, HidNumbersStayWhileStarted)
{
    addController (0);
    addController (1);
    start();
    EXPECT_EQ (enumeratedHidNos(), (std::vector<int> { 0, 1 }));

    deviceOf (0).unplug();
    ASSERT_TRUE (client.pumpUntil ([&] { return client.countOf (removalMessage) == 1; }));
    client.pumpFor (std::chrono::milliseconds (100));  // the later change messages post nothing
    EXPECT_EQ (client.take(), (std::vector<Posted> { { removalMessage, 0, 0 } }));
    EXPECT_EQ (enumeratedHidNos(), (std::vector<int> { 1 }));
    EXPECT_EQ (receiverOf (controllers, 1), 1);

    ASSERT_TRUE (deviceOf (0).plug());
    ASSERT_TRUE (client.pumpUntil ([&] { return client.countOf (arrivalMessage) == 1; }));
    client.pumpFor (std::chrono::milliseconds (100));
    EXPECT_EQ (client.take(), (std::vector<Posted> { { arrivalMessage, 0, 0 } }));
    EXPECT_EQ (enumeratedHidNos(), (std::vector<int> { 0, 1 }));
    EXPECT_EQ (receiverOf (controllers, 0), 0);
}

TEST_F (SlotsTest, NewPathTakesTheLowestFreeHidNumber)
{
    addController (0);
    addController (1);
    start();
    deviceOf (0).unplug();
    ASSERT_TRUE (client.pumpUntil ([&] { return client.countOf (removalMessage) == 1; }));

    addController (2);
    ASSERT_TRUE (client.pumpUntil ([&] { return client.countOf (arrivalMessage) == 1; }));
    EXPECT_EQ (client.take(), (std::vector<Posted> { { removalMessage, 0, 0 }, { arrivalMessage, 0, 0 } }));
    EXPECT_EQ (enumeratedHidNos(), (std::vector<int> { 0, 1 }));
    EXPECT_EQ (receiverOf (controllers, 0), 2);
    EXPECT_EQ (receiverOf (controllers, 1), 1);
}

TEST_F (SlotsTest, NewPathGrowsTheTableWhenEverySlotIsTaken)
{
    addController (0);
    start();
    addController (1);
    ASSERT_TRUE (client.pumpUntil ([&] { return client.countOf (arrivalMessage) == 1; }));
    EXPECT_EQ (client.take(), (std::vector<Posted> { { arrivalMessage, 1, 0 } }));
    EXPECT_EQ (receiverOf (controllers, 1), 1);
}

TEST_F (SlotsTest, MoveSeenByOneRescanKeepsTheHidNumberAndPostsNothing)
{
    addController (0);
    start();
    // Unplugged and plugged on another path before any change message is handled.
    deviceOf (0).unplug();
    qrv150sim::VirtualDevice& moved = addController (1);
    ASSERT_TRUE (waitForReader (0, moved));
    client.pumpFor (std::chrono::milliseconds (200));
    EXPECT_TRUE (client.messages.empty());
    EXPECT_EQ (HID_GetDeviceType (0), 38);
    EXPECT_EQ (enumeratedHidNos(), (std::vector<int> { 0 }));
    EXPECT_EQ (receiverOf (controllers, 0), 1);
}

TEST_F (SlotsTest, QuickReplugSeenByOneRescanKeepsDeliveringInput)
{
    qrv150sim::VirtualDevice& controller = addController (0);
    start();
    ASSERT_TRUE (waitForReader (0, controller));
    // Out and back in before any change message is handled: the old reader's read
    // failed, and the slot never looked absent.
    controller.unplug();
    ASSERT_TRUE (client.pumpUntil ([&] { return controller.readerCount() == 0; }));
    ASSERT_TRUE (controller.plug());
    EXPECT_TRUE (waitForReader (0, controller));
    EXPECT_EQ (HID_GetDeviceType (0), 38);
    EXPECT_TRUE (client.messages.empty());
}

TEST_F (SlotsTest, EnumerationBeforeTheChangeMessageStillLeadsToArrival)
{
    addController (0);
    start();
    addController (1);
    EXPECT_EQ (enumeratedHidNos(), (std::vector<int> { 0, 1 }));
    EXPECT_FALSE (clientMessageQueued (client));  // the enumeration itself posts nothing
    ASSERT_TRUE (client.pumpUntil ([&] { return client.countOf (arrivalMessage) == 1; }));
    EXPECT_EQ (client.messages.front(), (Posted { arrivalMessage, 1, 0 }));
}

TEST_F (SlotsTest, NotStartedRenumbersFromZero)
{
    addController (0);
    addController (1);
    initialise();
    EXPECT_EQ (enumeratedHidNos(), (std::vector<int> { 0, 1 }));
    deviceOf (0).unplug();
    EXPECT_EQ (enumeratedHidNos(), (std::vector<int> { 0 }));
    EXPECT_FALSE (clientMessageQueued (client));  // only change messages post
    EXPECT_EQ (receiverOf (controllers, 0), 1);
    EXPECT_EQ (HID_GetDeviceType (1), -1);
}

TEST_F (SlotsTest, ChangeBeforeStartAnnouncesEveryController)
{
    addController (0);
    initialise();
    addController (1);
    ASSERT_TRUE (client.pumpUntil ([&] { return client.countOf (arrivalMessage) == 2; }));
    client.pumpFor (std::chrono::milliseconds (100));
    EXPECT_EQ (client.take(), (std::vector<Posted> { { arrivalMessage, 0, 0 }, { arrivalMessage, 1, 0 } }));
}

TEST_F (SlotsTest, ChangeWithoutClientWindowIsNeverAnnounced)
{
    addController (0);
    addController (1);
    start (false);
    deviceOf (0).unplug();
    ASSERT_TRUE (waitForType (0, -1));
    HID_SetCallback (client.handle(), inputMessage, arrivalMessage, removalMessage);
    client.pumpFor (std::chrono::milliseconds (200));
    EXPECT_TRUE (client.messages.empty());

    addController (2);
    ASSERT_TRUE (client.pumpUntil ([&] { return client.countOf (arrivalMessage) == 1; }));
    client.pumpFor (std::chrono::milliseconds (100));
    EXPECT_EQ (client.take(), (std::vector<Posted> { { arrivalMessage, 0, 0 } }));
}

TEST_F (SlotsTest, NothingIsPostedAfterTheCallbackIsCleared)
{
    addController (0);
    start();
    HID_SetCallback (nullptr, 0, 0, 0);
    const Payload first = payloadOf ({ 0xF0, 1 });
    const Payload second = payloadOf ({ 0xF0, 2 });
    ASSERT_TRUE (waitForReader (0, deviceOf (0)));
    deviceOf (0).sendInputReport (reportOf (first));
    ASSERT_TRUE (waitForPayload (0, first));
    deviceOf (0).sendInputReport (reportOf (second));
    ASSERT_TRUE (waitForPayload (0, second));
    deviceOf (0).unplug();
    ASSERT_TRUE (waitForType (0, -1));
    client.pumpFor (std::chrono::milliseconds (200));
    EXPECT_TRUE (client.messages.empty());
}

// A controller that is present but takes no connection: its slot keeps its type without
// a reader, and the next merge opens the reader once it can.
TEST_F (SlotsTest, ReaderThatCannotBeOpenedIsTriedAgainByTheNextMerge)
{
    qrv150sim::VirtualDevice& controller = addController (0);
    const std::string socket = controller.nodeFolder() + "/hid/socket";
    std::filesystem::rename (socket, socket + ".away");
    start();
    EXPECT_EQ (enumeratedHidNos(), (std::vector<int> { 0 }));
    EXPECT_EQ (HID_GetDeviceType (0), 38);
    int length = -1;
    inputOf (0, &length);
    EXPECT_EQ (length, 0); // no reader record is open
    EXPECT_EQ (controller.readersOpened(), 0u);

    std::filesystem::rename (socket + ".away", socket);
    EXPECT_EQ (enumeratedHidNos(), (std::vector<int> { 0 }));
    EXPECT_TRUE (waitForReader (0, controller));
    EXPECT_EQ (controller.readerCount(), 1u);
    EXPECT_EQ (client.countOf (arrivalMessage) + client.countOf (removalMessage), 0u);
}

// On Windows the controller's HID interface appears a moment after its USB device, so
// the rescan on the USB arrival finds nothing yet; the HID interface's own change
// notice brings the controller in, announced once, with a reader.
TEST_F (SlotsTest, ControllerWhoseHidInterfaceArrivesAfterItsUsbDeviceIsAnnouncedOnce)
{
    start();
    qrv150sim::VirtualDevice& device = addController (0, false);
    ASSERT_TRUE (device.plugUsbDevice());
    client.pumpFor (std::chrono::milliseconds (200));
    EXPECT_EQ (HID_GetDeviceType (0), -1);
    EXPECT_EQ (client.countOf (arrivalMessage), 0u);

    ASSERT_TRUE (device.plugHidInterface());
    ASSERT_TRUE (waitForType (0, 38));
    EXPECT_TRUE (waitForReader (0, device));
    client.pumpFor (std::chrono::milliseconds (100));
    EXPECT_EQ (client.take(), (std::vector<Posted> { { arrivalMessage, 0, 0 } }));
    EXPECT_EQ (receiverOf (controllers, 0), 0);
}
