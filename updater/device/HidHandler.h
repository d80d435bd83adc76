#pragma once

// Receiver of the device link's three events. HidCtrl implements it to hear from its
// HidUtil, and the main component implements it to hear from HidCtrl. All calls come
// on the message thread.
class HidHandler
{
public:
    virtual ~HidHandler() = default;

    // The matched controller's HID number has lost its device.
    virtual void onDeviceRemoved() = 0;

    // A controller has been matched after an arrival message.
    virtual void onDeviceArrived() = 0;

    // An input payload has been announced for the matched controller.
    virtual void onInputReport (int value) = 0;
};
