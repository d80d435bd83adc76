// Behaviour of Windows that winport models only when $WINPORT_STRICT is 1 (read at each
// call), because it can make a faulty program hang where the default fails it in
// time: a HID output write then completes only once the device has taken the
// report, however long that takes. The test presets turn it on.
#pragma once

namespace winport
{
bool strictMode();
} // namespace winport
