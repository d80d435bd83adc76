// Driver messages for waveOutMessage (DRV_QUERYDEVICEINTERFACE and its size query).
// Here they live in mmsystem.h, next to waveOutMessage.
#pragma once

#include <mmsystem.h>
