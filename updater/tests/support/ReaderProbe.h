#pragma once

// Waits until the library's read thread for a HID number receives what a virtual
// controller sends. The device counting a reading connection is not enough: the
// library opens each reader twice (once to describe it, then for overlapped reads),
// and a report sent before the device has seen the second connection's access is lost.

#include "MessageThread.h"
#include "PlatformApi.h"

#include <qrv150sim/VirtualDevice.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

// Sends probe reports that the library stores but never announces (first byte 0x01),
// each with a new number, until HID_Input of hidNo returns one of them.
inline bool waitForLibraryReader (MessageThread& messageThread, qrv150sim::VirtualDevice& device, int hidNo,
                                  std::chrono::milliseconds timeout = std::chrono::seconds (10))
{
    static std::atomic<uint32_t> probes { 0 };
    constexpr int payloadSize = QRV150HID_PAYLOAD_SIZE;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const uint32_t firstProbe = probes + 1;

    while (std::chrono::steady_clock::now() < deadline)
    {
        const uint32_t probe = ++probes;
        qrv150sim::Report report (payloadSize + 1, 0); // report ID 0, then the payload
        report[1] = 0x01;
        report[2] = 0xA5;
        for (int i = 0; i < 4; ++i)
            report[static_cast<size_t> (3 + i)] = static_cast<uint8_t> (probe >> (24 - 8 * i));
        device.sendInputReport (report);

        // A slow reader may still deliver an earlier probe of this call: that is enough.
        const bool arrived = messageThread.waitFor ([&]
        {
            std::array<uint8_t, payloadSize> latest {};
            int length = payloadSize;
            HID_Input (hidNo, latest.data(), &length);
            uint32_t number = 0;
            for (int i = 0; i < 4; ++i)
                number = (number << 8) | latest[static_cast<size_t> (2 + i)];
            return length == payloadSize && latest[0] == 0x01 && latest[1] == 0xA5
                && number >= firstProbe && number <= probe;
        }, std::chrono::milliseconds (100));

        if (arrived)
            return true;
    }
    return false;
}
