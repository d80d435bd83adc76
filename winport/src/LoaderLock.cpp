#include "LoaderLock.h"

#include <winport.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace winport
{
namespace
{
std::recursive_mutex& loaderLock()
{
    // Never destroyed: threads end and libraries detach while the process exits.
    static auto* lock = new std::recursive_mutex();
    return *lock;
}

// Plain data, so that looking at them never registers a thread-exit destructor.
thread_local int loaderLockDepth = 0;
thread_local int detachDepth = 0;

std::atomic<bool> exiting { false };
} // namespace

void acquireLoaderLock()
{
    loaderLock().lock();
    ++loaderLockDepth;
}

void releaseLoaderLock()
{
    --loaderLockDepth;
    loaderLock().unlock();
}

bool holdsLoaderLock()
{
    return loaderLockDepth > 0;
}

void refuseInsideLibraryDetach (const char* function)
{
    if (detachDepth == 0)
        return;
    std::fprintf (stderr, "winport: %s called inside a library's DLL_PROCESS_DETACH (under the loader lock)\n", function);
    std::abort();
}

bool processExiting()
{
    return exiting.load();
}

void markProcessExiting()
{
    exiting.store (true);
}
} // namespace winport

WINPORT_API void winport_detach_library (WINPORT_DLL_ENTRY entry, HINSTANCE instance)
{
    using namespace winport;
    if (entry == nullptr)
        return;
    LoaderLockGuard loaderLock;
    ++detachDepth;
    // lpReserved is non-null when the process is ending, null for an unload.
    entry (instance, DLL_PROCESS_DETACH, processExiting() ? reinterpret_cast<LPVOID> (1) : nullptr);
    --detachDepth;
}
