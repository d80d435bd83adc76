// Interfaces and machines beyond the library's fixed sizes: more than 64 input values,
// input reports longer than the 256-byte buffer, more than 128 controllers.
#include "LibraryFixture.h"

using namespace hidtest;

namespace
{
// A vendor-defined application collection with `inputValues` one-byte input values
// followed by one input value of `tailCount` bytes, and a 64-byte output value.
std::vector<uint8_t> descriptorWith (int inputValues, int tailCount)
{
    std::vector<uint8_t> d { 0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08 };
    for (int i = 0; i < inputValues; ++i)
        d.insert (d.end(), { 0x09, (uint8_t) (0x10 + i), 0x95, 0x01, 0x81, 0x02 });
    d.insert (d.end(), { 0x09, 0x02, 0x96, (uint8_t) (tailCount & 0xFF), (uint8_t) (tailCount >> 8), 0x81, 0x02 });
    d.insert (d.end(), { 0x09, 0x03, 0x95, 0x40, 0x91, 0x02, 0xC0 });
    return d;
}

qrv150sim::DeviceIdentity controllerWith (std::vector<uint8_t> descriptor)
{
    qrv150sim::DeviceIdentity identity = qrv150sim::controllerIdentity (0);
    identity.reportDescriptor = std::move (descriptor);
    return identity;
}

// An input report of the given length whose bytes count up from 1 after the ID byte.
qrv150sim::Report countingReport (size_t length)
{
    qrv150sim::Report report (length, 0);
    for (size_t i = 1; i < length; ++i)
        report[i] = (uint8_t) i;
    return report;
}
} // namespace

class LimitsTest : public LibraryTest
{
protected:
    static std::vector<int> allSlots()
    {
        std::vector<int> all (128);
        for (int i = 0; i < 128; ++i)
            all[(size_t) i] = i;
        return all;
    }

    // For each HID number, the index of the controller that a write to it reaches.
    std::vector<size_t> slotOwners()
    {
        std::vector<size_t> before;
        for (size_t i = 0; i < controllers.size(); ++i)
            before.push_back (modelOf (i).reportCount());
        for (int hidNo = 0; hidNo < 128; ++hidNo)
        {
            const Payload payload = payloadOf ({ 0xF0, (uint8_t) hidNo });
            EXPECT_EQ (HID_Write (hidNo, payload.data(), 64), 1) << hidNo;
        }
        std::vector<size_t> owners (128, controllers.size());
        size_t found = 0;
        client.pumpUntil ([&] {
            found = 0;
            for (size_t i = 0; i < controllers.size(); ++i)
            {
                const auto reports = modelOf (i).reports();
                for (size_t r = before[i]; r < reports.size(); ++r, ++found)
                    owners[reports[r][2]] = i;
            }
            return found >= 128;
        });
        EXPECT_EQ (found, 128u);
        return owners;
    }
};

// 70 one-byte input values and a tail make 72-byte input reports. The payload store is
// built from the first value only: it holds payload bytes 1 to 64, and what lies beyond
// them is neither kept nor compared (the table's bound itself is checked by ASan).
TEST_F (LimitsTest, MoreThanSixtyFourInputValuesKeepSixtyFourEntries)
{
    qrv150sim::VirtualDevice& controller = addDevice (controllerWith (descriptorWith (70, 1)));
    start();
    ASSERT_EQ (enumeratedHidNos(), (std::vector<int> { 0 }));
    ASSERT_TRUE (client.pumpUntil ([&] { return controller.readerCount() >= 1; }));
    qrv150sim::Report report = countingReport (72);
    report[1] = 0x12; // a status report: announced when its payload changed
    Payload expected;
    std::copy (report.begin() + 1, report.begin() + 65, expected.begin());
    ASSERT_TRUE (client.pumpUntil ([&] {
        controller.sendInputReport (report);
        return inputOf (0) == expected;
    }));

    report[70] ^= 0xFF; // beyond the payload: not a change
    controller.sendInputReport (report);
    report[64] ^= 0xFF; // the payload's last byte: a change
    controller.sendInputReport (report);
    expected[63] = report[64];
    ASSERT_TRUE (waitForPayload (0, expected));
    client.pumpFor (std::chrono::milliseconds (50));
    EXPECT_EQ (client.countOf (inputMessage), 2u);
    int length = -1;
    inputOf (0, &length);
    EXPECT_EQ (length, 64);
    const Payload payload = payloadOf ({ 0xF0 });
    EXPECT_EQ (HID_Write (0, payload.data(), 64), 1);
}

// Its input reports are 301 bytes, longer than the reader's 256-byte buffer: the reader
// never asks for more than the buffer holds, so every read fails at once, as a read into
// a buffer shorter than the input report does, and no report is taken, so HID_Input has
// no payload to give. Each failed reader is replaced, with a growing pause, so the
// client's thread does not rescan without pause; the interface can still be written.
TEST_F (LimitsTest, InputReportLongerThanTheBufferIsNotReadPastIt)
{
    qrv150sim::VirtualDevice& controller = addDevice (controllerWith (descriptorWith (0, 300)));
    start();
    ASSERT_EQ (enumeratedHidNos(), (std::vector<int> { 0 }));
    ASSERT_TRUE (client.pumpUntil ([&] { return controller.readersOpened() >= 2u * 3u; }));
    for (int i = 0; i < 5; ++i)
        controller.sendInputReport (countingReport (301));
    client.pumpFor (std::chrono::milliseconds (1000));
    // Two connections for each reader (its record is opened, then reopened for
    // overlapped reads); without the pause there would be thousands by now.
    EXPECT_LE (controller.readersOpened(), 2u * 8u);
    int length = -1;
    EXPECT_EQ (inputOf (0, &length), Payload {});
    EXPECT_EQ (length, 0);
    EXPECT_EQ (HID_GetDeviceType (0), 38);
    const Payload payload = payloadOf ({ 0xF0 });
    EXPECT_EQ (HID_Write (0, payload.data(), 64), 1);
}

// Its 64 input bytes are one array field, so the interface declares no input value: the
// reports are still read and announced, but HID_Input has no payload to give.
TEST_F (LimitsTest, InterfaceWithoutInputValuesGivesNoPayload)
{
    const std::vector<uint8_t> descriptor { 0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00,
                                            0x75, 0x08, 0x95, 0x40, 0x09, 0x02, 0x81, 0x00,
                                            0x09, 0x03, 0x95, 0x40, 0x91, 0x02, 0xC0 };
    qrv150sim::VirtualDevice& controller = addDevice (controllerWith (descriptor));
    start();
    ASSERT_EQ (enumeratedHidNos(), (std::vector<int> { 0 }));
    // The reader's own connection is the second one opened for reading (the first only
    // describes the interface); a report sent before it is there would be lost.
    ASSERT_TRUE (client.pumpUntil ([&] { return controller.readersOpened() >= 2u; }));
    controller.sendInputReport (reportOf (payloadOf ({ 0xF0, 0x42 })));
    ASSERT_TRUE (client.pumpUntil ([&] { return client.countOf (inputMessage) == 1; }));
    int length = -1;
    inputOf (0, &length);
    EXPECT_EQ (length, 0);
    const Payload payload = payloadOf ({ 0xF0 });
    EXPECT_EQ (HID_Write (0, payload.data(), 64), 1);
}

TEST_F (LimitsTest, MoreControllersThanSlotsGetNoHidNumberBeyondTheTable)
{
    for (int i = 0; i < 130; ++i)
        addController (i);
    initialise();
    EXPECT_EQ (enumeratedHidNos(), allSlots());
    EXPECT_EQ (HID_GetDeviceCount(), 128);

    HID_Start();
    addController (130);
    EXPECT_EQ (enumeratedHidNos(), allSlots());
    client.pumpFor (std::chrono::milliseconds (200));
    for (const Posted& posted : client.messages)
        EXPECT_LT (posted.wParam, 128u);
}

// While started, a present controller keeps its HID number: a newcomer listed before
// all 128 of them finds no free slot and gets none, and no message is posted.
TEST_F (LimitsTest, NewcomerWithoutAFreeSlotTakesNoHidNumberFromAPresentController)
{
    for (int i = 0; i < 128; ++i)
        addController (i);
    start();
    ASSERT_EQ (enumeratedHidNos(), allSlots());
    const std::vector<size_t> owners = slotOwners();

    qrv150sim::DeviceIdentity first = qrv150sim::controllerIdentity (200);
    first.nodeName = "qrv150-0"; // listed before "qrv150-00"
    addDevice (first);
    EXPECT_EQ (enumeratedHidNos(), allSlots());
    client.pumpFor (std::chrono::milliseconds (200));
    EXPECT_EQ (client.messages.size(), 0u);
    EXPECT_EQ (slotOwners(), owners);
    EXPECT_EQ (modelOf (128).reportCount(), 0u);

    // A controller that goes frees its slot, which the newcomer then takes.
    deviceOf (owners[5]).unplug();
    EXPECT_EQ (enumeratedHidNos(), allSlots());
    EXPECT_EQ (slotOwners()[5], 128u);
}
