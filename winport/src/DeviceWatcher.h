// Device change: one thread watches $WINPORT_ROOT/devices/ with inotify while any
// top-level window or device-notification registration exists, and turns a node's
// `present` file appearing or going into WM_DEVICECHANGE messages.
#pragma once

namespace winport
{
// Starts, restarts (the root changed) or stops the watcher to match what is needed.
// Call after windows or registrations come or go; never with a winport lock held.
void updateDeviceWatcher();
} // namespace winport
