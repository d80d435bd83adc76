#pragma once

#include "HidHandler.h"

#include <atomic>
#include <cstdint>

class HidUtil;

// The program's link to the controller: owns the one HidUtil, keeps whether the
// controller is connected, its latest input payload and its firmware revision, and
// passes the device events on to its own listener after updating these fields.
class HidCtrl : public HidHandler
{
public:
    static constexpr int payloadSize = 64;

    HidCtrl();
    ~HidCtrl() override;

    int open (HidHandler* newListener);
    void close();
    bool write (const uint8_t* data);

    void onDeviceRemoved() override;
    void onDeviceArrived() override;
    void onInputReport (int value) override;

    // Read by the worker (write) while a removal may clear it on the message thread.
    std::atomic<int> connected { 0 };
    uint32_t firmwareVersion = 0;
    uint8_t payload[payloadSize] = {};
    int payloadLength = 0;

private:
    void clearPayload();

    HidHandler* listener = nullptr;
    HidUtil* hidUtil = nullptr;

    HidCtrl (const HidCtrl&) = delete;
    HidCtrl& operator= (const HidCtrl&) = delete;
};
