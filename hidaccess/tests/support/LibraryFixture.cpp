/*
 * Builds 64-byte payloads and their 65-byte reports, owns the virtual controllers a test adds, and
 * wraps the library's calls so a test can pump the client window until a device type, a payload or
 * a working reader shows up. Every waiting helper goes through client.pumpUntil with its
 * ten-second default, so it returns false instead of hanging.
 */
#include "LibraryFixture.h"

#include <algorithm>

namespace hidtest
{
Payload payloadOf (std::initializer_list<uint8_t> head)
{
    Payload payload {};
    std::copy (head.begin(), head.end(), payload.begin());
    return payload;
}

qrv150sim::Report reportOf (const Payload& payload)
{
    // Byte 0 stays 0 as the report ID; payloadOf({0xF0, 0x05}) becomes {0x00, 0xF0, 0x05, 0, ...},
    // 65 bytes in all.
    qrv150sim::Report report (payload.size() + 1, 0);
    std::copy (payload.begin(), payload.end(), report.begin() + 1);
    return report;
}

void LibraryTest::TearDown()
{
    HID_Stop();
    HID_SetCallback (nullptr, 0, 0, 0);
    HID_Finalize();
    for (Controller& controller : controllers)
        controller.device->unplug();
}

qrv150sim::VirtualDevice& LibraryTest::addController (int index, bool plug)
{
    return addDevice (qrv150sim::controllerIdentity (index), plug);
}

qrv150sim::VirtualDevice& LibraryTest::addDevice (const qrv150sim::DeviceIdentity& identity, bool plug)
{
    Controller controller;
    controller.model = std::make_unique<qrv150sim::RecordingModel>();
    controller.device = std::make_unique<qrv150sim::VirtualDevice> (root.path(), identity, controller.model.get());
    if (plug)
    {
        EXPECT_TRUE (controller.device->plug());
    }
    // Model and device sit behind unique_ptr, so the reference returned below stays valid when
    // controllers grows; a failed plug is reported, but the controller is kept.
    controllers.push_back (std::move (controller));
    return *controllers.back().device;
}

void LibraryTest::initialise (bool withClient)
{
    ASSERT_EQ (HID_Initialize (nullptr), 1);
    if (withClient)
        HID_SetCallback (client.handle(), inputMessage, arrivalMessage, removalMessage);
}

void LibraryTest::start (bool withClient)
{
    initialise (withClient);
    HID_Start();
}

std::vector<int> LibraryTest::enumeratedHidNos()
{
    // -2 marks entries the call has not touched, so anything written beyond the returned count
    // shows up in the check below.
    std::vector<int> list (128, -2);
    const int count = HID_EnumHIDno (list.data());
    EXPECT_GE (count, 0);
    EXPECT_LE (count, 128);
    // Nothing past the count is written.
    for (int i = std::max (count, 0); i < 128; ++i)
        EXPECT_EQ (list[(size_t) i], -2);
    list.resize ((size_t) std::max (count, 0));
    return list;
}

bool LibraryTest::waitForType (int hidNo, int type)
{
    return client.pumpUntil ([&] { return HID_GetDeviceType (hidNo) == type; });
}

Payload LibraryTest::inputOf (int hidNo, int* length)
{
    Payload payload {};
    // Stays -1 if HID_Input never sets the length, which tells that case apart from a length of 0.
    int copied = -1;
    HID_Input (hidNo, payload.data(), &copied);
    if (length != nullptr)
        *length = copied;
    return payload;
}

bool LibraryTest::waitForReader (int hidNo, qrv150sim::VirtualDevice& device)
{
    auto nextProbe = std::chrono::steady_clock::now();
    bool sent = false;
    Payload probe {};
    return client.pumpUntil ([&] {
        // Only the latest probe counts; an earlier one that arrives late does not end the wait.
        if (sent && inputOf (hidNo) == probe)
            return true;
        if (std::chrono::steady_clock::now() >= nextProbe)
        {
            // Each probe differs from every one before it in this test.
            ++probes;
            // The counter belongs to the fixture, so probes differ across calls too: probe 300 is
            // 0x01, 0xA5, 0x01, 0x2C.
            probe = payloadOf ({ 0x01, 0xA5, (uint8_t) (probes >> 8), (uint8_t) probes });
            device.sendInputReport (reportOf (probe));
            sent = true;
            nextProbe = std::chrono::steady_clock::now() + std::chrono::milliseconds (100);
        }
        return false;
    });
}

bool LibraryTest::waitForPayload (int hidNo, const Payload& payload)
{
    return client.pumpUntil ([&] { return inputOf (hidNo) == payload; });
}
} // namespace hidtest
