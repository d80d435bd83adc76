#pragma once

// Waits until the library's read thread for a HID number receives what a virtual
// controller sends. The device counting a reading connection is not enough: the
// library opens each reader twice (once to describe it, then for overlapped reads),
// and a report sent before the device has seen the second connection's access is lost.

#include "MessageThread.h"
#include "PlatformApi.h"

#include <qrv150sim/VirtualDevice.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>

// Sends probe reports that the library stores but never announces (first byte 0x01),
// each one new, until HID_Input of hidNo returns the latest one.
inline bool waitForLibraryReader (MessageThread& messageThread, qrv150sim::VirtualDevice& device, int hidNo,
                                  std::chrono::milliseconds timeout = std::chrono::seconds (10))
{
    static std::atomic<unsigned> probes { 0 };
    constexpr int payloadSize = QRV150HID_PAYLOAD_SIZE;
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (std::chrono::steady_clock::now() < deadline)
    {
        const unsigned probe = ++probes;
        std::array<uint8_t, payloadSize> expected {};
        expected[0] = 0x01;
        expected[1] = 0xA5;
        expected[2] = static_cast<uint8_t> (probe >> 8);
        expected[3] = static_cast<uint8_t> (probe);

        qrv150sim::Report report (payloadSize + 1, 0); // report ID 0, then the payload
        std::copy (expected.begin(), expected.end(), report.begin() + 1);
        device.sendInputReport (report);

        const bool arrived = messageThread.waitFor ([&]
        {
            std::array<uint8_t, payloadSize> latest {};
            int length = payloadSize;
            HID_Input (hidNo, latest.data(), &length);
            return length == payloadSize && latest == expected;
        }, std::chrono::milliseconds (100));

        if (arrived)
            return true;
    }
    return false;
}
