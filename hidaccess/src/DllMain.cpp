// The library's entry point: finalise when the process lets the library go.
#include "qrv150hid.h"
#include "Platform.h"

#include <atomic>

#ifndef DLL_PROCESS_DETACH
#define DLL_PROCESS_DETACH 0
#endif

extern "C" BOOL WINAPI DllMain (HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_DETACH)
        HID_Finalize();
    return TRUE;
}

#ifndef _WIN32
namespace
{
std::atomic<bool> detached { false };

// Where the loader calls no DllMain, unloading the library detaches it once.
__attribute__ ((destructor)) void DetachLibrary()
{
    if (! detached.exchange (true))
        DllMain (nullptr, DLL_PROCESS_DETACH, nullptr);
}
} // namespace
#endif
