/*
 * Keeps the controller's connected flag, firmware revision and latest payload in step with device
 * events. open creates the HidUtil and searches for the controller at once. Each event from
 * HidUtil updates these fields before it is passed to the listener, so the listener reads current
 * values.
 */
#include "HidCtrl.h"

#include "HidUtil.h"

#include <cstring>

HidCtrl::HidCtrl() = default;

HidCtrl::~HidCtrl()
{
    close();
}

void HidCtrl::clearPayload()
{
    std::memset (payload, 0, sizeof (payload));
}

int HidCtrl::open (HidHandler* newListener)
{
    listener = newListener;
    hidUtil = new HidUtil();
    connected = 0;
    clearPayload();

    // On failure the new HidUtil is closed and deleted and the listener dropped, so no event
    // reaches it.
    if (! hidUtil->open (this))
    {
        listener = nullptr;
        hidUtil->close();
        delete hidUtil;
        hidUtil = nullptr;
        connected = 0;
        return 0;
    }

    // A controller plugged in before the program started gets no arrival message.
    connected = hidUtil->findDevice() ? 1 : 0;
    if (connected == 0)
        return 0;

    firmwareVersion = hidUtil->getFirmwareVersion();
    // The length is set to the full size without a read; the payload stays zeroed from
    // clearPayload.
    payloadLength = payloadSize;
    return 1;
}

void HidCtrl::close()
{
    listener = nullptr;

    if (hidUtil != nullptr)
    {
        hidUtil->close();
        delete hidUtil;
        hidUtil = nullptr;
    }
}

bool HidCtrl::write (const uint8_t* data)
{
    if (connected == 0 || hidUtil == nullptr)
        return false;

    return hidUtil->write (data);
}

void HidCtrl::onDeviceRemoved()
{
    connected = 0;
    firmwareVersion = 0;
    clearPayload();
    payloadLength = 0;

    if (listener != nullptr)
        listener->onDeviceRemoved();
}

void HidCtrl::onDeviceArrived()
{
    connected = 1;
    firmwareVersion = hidUtil->getFirmwareVersion();
    payloadLength = hidUtil->read (payload);

    if (listener != nullptr)
        listener->onDeviceArrived();
}

void HidCtrl::onInputReport (int)
{
    // Read into a local buffer so that a failed or empty read keeps the previous payload and
    // length.
    uint8_t fresh[payloadSize] = {};
    const int length = hidUtil->read (fresh);
    if (length <= 0)
        return;

    const int copied = length < payloadSize ? length : payloadSize;
    std::memcpy (payload, fresh, static_cast<size_t> (copied));
    payloadLength = copied;

    if (listener != nullptr)
        listener->onInputReport (0);
}
