// The Windows API as the product code uses it, for builds on systems other than
// Windows; implemented by libwinport. One header per area, all reached from here.
#pragma once

#include "winport/wp_types.h"

#if __has_include("winport/wp_kernel.h")
#include "winport/wp_kernel.h"
#endif
#if __has_include("winport/wp_user.h")
#include "winport/wp_user.h"
#endif
#if __has_include("winport/wp_locale.h")
#include "winport/wp_locale.h"
#endif
#if __has_include("winport/wp_system.h")
#include "winport/wp_system.h"
#endif
#if __has_include("winport/wp_registry.h")
#include "winport/wp_registry.h"
#endif
#if __has_include("winport/wp_version.h")
#include "winport/wp_version.h"
#endif
