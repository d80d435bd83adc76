// The library's entry point. Its detach runs under the loader lock, where it must not
// wait for threads or call into windows or the loader; there is nothing left that would
// need it. While the library has a window or a read thread it holds a reference to
// itself (LibraryHold.h), so it is only unloaded once the client has finalised it (on
// the thread that made the hidden window, the only one that can destroy it) or never
// started anything; when the process exits, its other threads have already been
// stopped wherever they were (perhaps holding the library's locks) and the system
// reclaims everything, so nothing is touched.
#include "qrv150hid.h"
#include "Platform.h"
#include "State.h"

#include <atomic>

#ifndef DLL_PROCESS_DETACH
#define DLL_PROCESS_DETACH 0
#endif

namespace
{
// An unload without a window or a read thread: only the query handles that a rescan
// outside HID_Initialize left are closed.
void DetachLibrary (bool processExiting)
{
    if (processExiting)
        return;
    std::lock_guard<std::recursive_mutex> guard (deviceListLock);
    ClearDeviceList();
}
} // namespace

extern "C" BOOL WINAPI DllMain (HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_DETACH)
        DetachLibrary (reserved != nullptr);
    return TRUE;
}

#ifndef _WIN32
#include <winport.h>

namespace
{
std::atomic<bool> detached { false };

// Where no loader calls DllMain, unloading the library detaches it once, as Windows would.
__attribute__ ((destructor)) void DetachOnUnload()
{
    if (! detached.exchange (true))
        winport_detach_library (DllMain, nullptr);
}
} // namespace
#endif
