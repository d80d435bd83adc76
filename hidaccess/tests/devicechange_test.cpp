// The hidden window's device-change handling: which events lead to a rescan, and the
// arrival and removal messages when one of their numbers is 0.
#include "../src/DeviceChangeFilter.h"
#include "LibraryFixture.h"

#include <gtest/gtest.h>

using namespace hidtest;

namespace
{
// The class GUID given to broadcasts of kind hidInterface; every other interface broadcast carries
// usbDeviceInterfaceClass. In the table below, arrivals of this class are ignored, while its
// query-remove, remove-pending and remove-complete events still rescan.
constexpr GUID hidInterfaceClass = { 0x4D1E55B2, 0xF16F, 0x11CF, { 0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30 } };

// How the test builds the lParam: none passes 0 instead of a pointer, volume keeps the interface
// layout but sets its device type to a volume, and shortUsbInterface keeps the USB class but
// declares only a header's size.
enum class Data { none, usbInterface, hidInterface, volume, shortUsbInterface };

struct FilterCase
{
    const char* name;
    WPARAM event;
    Data data;
    // The value DeviceChangeRescans must return for this event and data.
    bool rescans;
};

class DeviceChangeFilter : public ::testing::TestWithParam<FilterCase>
{
};

TEST_P (DeviceChangeFilter, RescansOnlyForItsEvents)
{
    const FilterCase& c = GetParam();
    DEV_BROADCAST_DEVICEINTERFACE_A broadcast {};
    broadcast.dbcc_size = sizeof (broadcast);
    broadcast.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    // The class is set first; the volume and short cases below each change only one more field, so
    // each of them differs from a USB arrival in exactly one way.
    broadcast.dbcc_classguid = c.data == Data::hidInterface ? hidInterfaceClass : usbDeviceInterfaceClass;
    if (c.data == Data::volume)
        broadcast.dbcc_devicetype = DBT_DEVTYP_VOLUME;
    // Declaring only a header's size while the class GUID still says USB: an arrival built this
    // way must be ignored, so the filter may not take the class from a broadcast whose declared
    // size does not cover it.
    if (c.data == Data::shortUsbInterface)
        broadcast.dbcc_size = sizeof (DEV_BROADCAST_HDR);
    // The broadcast lives on this stack frame until the call returns, which is as long as the
    // filter can read it.
    const LPARAM data = c.data == Data::none ? 0 : reinterpret_cast<LPARAM> (&broadcast);
    EXPECT_EQ (DeviceChangeRescans (c.event, data), c.rescans);
}

// DBT_DEVNODES_CHANGED rescans without any data. An arrival rescans only for the USB interface
// class. Query-remove, remove-pending and remove-complete rescan for either interface class but
// not for a volume or for no data. Query-remove-failed and an unlisted event number never rescan.
INSTANTIATE_TEST_SUITE_P (Events, DeviceChangeFilter, ::testing::Values (
    FilterCase { "nodesChanged", DBT_DEVNODES_CHANGED, Data::none, true },
    FilterCase { "usbArrival", DBT_DEVICEARRIVAL, Data::usbInterface, true },
    FilterCase { "hidArrivalIgnored", DBT_DEVICEARRIVAL, Data::hidInterface, false },
    FilterCase { "volumeArrivalIgnored", DBT_DEVICEARRIVAL, Data::volume, false },
    FilterCase { "arrivalWithoutDataIgnored", DBT_DEVICEARRIVAL, Data::none, false },
    FilterCase { "arrivalTooShortForItsClassIgnored", DBT_DEVICEARRIVAL, Data::shortUsbInterface, false },
    FilterCase { "usbQueryRemove", DBT_DEVICEQUERYREMOVE, Data::usbInterface, true },
    FilterCase { "hidQueryRemove", DBT_DEVICEQUERYREMOVE, Data::hidInterface, true },
    FilterCase { "hidRemovePending", DBT_DEVICEREMOVEPENDING, Data::hidInterface, true },
    FilterCase { "usbRemoveComplete", DBT_DEVICEREMOVECOMPLETE, Data::usbInterface, true },
    FilterCase { "hidRemoveComplete", DBT_DEVICEREMOVECOMPLETE, Data::hidInterface, true },
    FilterCase { "volumeRemoveCompleteIgnored", DBT_DEVICEREMOVECOMPLETE, Data::volume, false },
    FilterCase { "removeCompleteWithoutDataIgnored", DBT_DEVICEREMOVECOMPLETE, Data::none, false },
    FilterCase { "queryRemoveFailedIgnored", DBT_DEVICEQUERYREMOVEFAILED, Data::usbInterface, false },
    FilterCase { "otherEventIgnored", 0x0018, Data::usbInterface, false }),
    [] (const auto& info) { return std::string (info.param.name); });

// A message number 0 is never posted, even with a window set; the comparison still
// runs, so the change is not announced later once the number is set.
struct ZeroNumberCase
{
    const char* name;
    UINT arrival;
    UINT removal;
};

class ZeroMessageNumber : public LibraryTest, public ::testing::WithParamInterface<ZeroNumberCase>
{
};

TEST_P (ZeroMessageNumber, IsNotPostedAndItsChangeIsNotAnnouncedLater)
{
    const ZeroNumberCase& c = GetParam();
    addController (0);
    initialise (false);
    // One of the two message numbers, or both, is 0 in each case; the input message number is
    // always set.
    HID_SetCallback (client.handle(), inputMessage, c.arrival, c.removal);
    HID_Start();

    addController (1);
    // The new controller takes slot 1 because slot 0 is still held by controller 0.
    ASSERT_TRUE (waitForType (1, 38));
    // Pumping for a while collects whatever the library posts for the arrival, including nothing.
    client.pumpFor (std::chrono::milliseconds (100));
    deviceOf (0).unplug();
    ASSERT_TRUE (waitForType (0, -1));
    client.pumpFor (std::chrono::milliseconds (100));

    // Only a nonzero number yields a message. In removalZero, for example, the arrival is posted,
    // and the unplug of controller 0 posts nothing.
    std::vector<Posted> expected;
    if (c.arrival != 0)
        expected.push_back ({ c.arrival, 1, 0 });
    if (c.removal != 0)
        expected.push_back ({ c.removal, 0, 0 });
    EXPECT_EQ (client.take(), expected);

    // With the numbers set, the next change announces only itself.
    HID_SetCallback (client.handle(), inputMessage, arrivalMessage, removalMessage);
    // Slot 0, freed by the unplug above, is where controller 2 appears. Only one arrival is
    // expected: a removal withheld under a zero number is not sent now that the number is set.
    addController (2);
    ASSERT_TRUE (waitForType (0, 38));
    client.pumpFor (std::chrono::milliseconds (100));
    EXPECT_EQ (client.take(), (std::vector<Posted> { { arrivalMessage, 0, 0 } }));
}

INSTANTIATE_TEST_SUITE_P (Numbers, ZeroMessageNumber, ::testing::Values (
    ZeroNumberCase { "arrivalZero", 0, removalMessage },
    ZeroNumberCase { "removalZero", arrivalMessage, 0 },
    ZeroNumberCase { "bothZero", 0, 0 }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace
