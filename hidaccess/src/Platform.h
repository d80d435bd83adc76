// The Windows API as the library uses it. Some HID headers of the Windows SDK declare
// their functions without C linkage, so they are included inside extern "C".
#pragma once

#include <windows.h>
#include <dbt.h>
#include <setupapi.h>
#include <cfgmgr32.h>

extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}
