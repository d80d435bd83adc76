// Device-notification registrations (RegisterDeviceNotificationA) and the delivery of
// device-interface events to the windows registered for their class.
#pragma once

#include "DeviceNodes.h"

namespace winport
{
bool hasDeviceNotifications();

// Posts WM_DEVICECHANGE with a DEV_BROADCAST_DEVICEINTERFACE_A of its own to each
// window registered for the event's class; the owning thread frees it after dispatch.
void deliverDeviceInterfaceEvent (const DeviceInterfaceEvent& event);
} // namespace winport
