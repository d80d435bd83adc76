#pragma once

// The Windows API for the device link: the system's headers on Windows, winport's
// elsewhere. Kept out of JUCE's way (no min/max macros, no rarely used parts).
#ifndef NOMINMAX
 #define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "qrv150hid.h"
