// The common ground of the library's tests: a temporary root, virtual controllers that
// record what they receive, a client window on the test thread, and the library's
// lifetime around each test.
#pragma once

#include "ClientWindow.h"

#include <qrv150hid.h>
#include <qrv150sim/DeviceModel.h>
#include <qrv150sim/TempRoot.h>
#include <qrv150sim/VirtualDevice.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace hidtest
{
using Payload = std::array<uint8_t, 64>;

// A payload that begins with the given bytes, zero after them.
Payload payloadOf (std::initializer_list<uint8_t> head);
// The 65-byte input report (report ID 0) that carries payload.
qrv150sim::Report reportOf (const Payload& payload);

struct Controller
{
    std::unique_ptr<qrv150sim::RecordingModel> model;
    std::unique_ptr<qrv150sim::VirtualDevice> device;
};

class LibraryTest : public ::testing::Test
{
protected:
    void TearDown() override;

    // Controller number index on a node of its own, plugged unless asked otherwise.
    qrv150sim::VirtualDevice& addController (int index, bool plug = true);
    qrv150sim::VirtualDevice& addDevice (const qrv150sim::DeviceIdentity& identity, bool plug = true);
    qrv150sim::RecordingModel& modelOf (size_t deviceIndex) { return *controllers.at (deviceIndex).model; }
    qrv150sim::VirtualDevice& deviceOf (size_t deviceIndex) { return *controllers.at (deviceIndex).device; }

    // HID_Initialize, HID_SetCallback with the client window (or zeros), HID_Start.
    void initialise (bool withClient = true);
    void start (bool withClient = true);

    std::vector<int> enumeratedHidNos();
    // Pumps until HID_GetDeviceType(hidNo) is type (a change message has been handled).
    bool waitForType (int hidNo, int type);
    // Pumps until HID_Input(hidNo) gives payload.
    bool waitForPayload (int hidNo, const Payload& payload);
    Payload inputOf (int hidNo, int* length = nullptr);
    // Pumps until the library's reader for hidNo receives what device sends: probes
    // that are never announced (first byte 0x01) go out until one arrives.
    bool waitForReader (int hidNo, qrv150sim::VirtualDevice& device);

    qrv150sim::TempRoot root;
    ClientWindow client;
    std::vector<Controller> controllers;
    unsigned probes = 0;
};
} // namespace hidtest
