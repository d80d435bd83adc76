// The loader lock and the end of the process, as a library's DllMain meets them on
// Windows. A library's detach (DLL_PROCESS_DETACH) runs under the loader lock, and so
// does the end of every thread made by CreateThread; so a detach that waits for such a
// thread to end waits for ever. At process exit, the threads made by CreateThread are
// stopped before any detach runs: their handles are signalled, and they never run again.
#pragma once

namespace winport
{
void acquireLoaderLock();
void releaseLoaderLock();
bool holdsLoaderLock();

// Holds the loader lock for a scope (LoadLibraryA and FreeLibrary, which run library
// constructors and destructors under it).
struct LoaderLockGuard
{
    LoaderLockGuard() { acquireLoaderLock(); }
    ~LoaderLockGuard() { releaseLoaderLock(); }
    LoaderLockGuard (const LoaderLockGuard&) = delete;
    LoaderLockGuard& operator= (const LoaderLockGuard&) = delete;
};

// A window or library call inside a library's detach, where Windows forbids it (it may
// deadlock on the loader lock or run after what it needs is gone): reported on stderr
// and the process stopped, so that a test finds it.
void refuseInsideLibraryDetach (const char* function);

// True once the process has begun to exit.
bool processExiting();
void markProcessExiting();
} // namespace winport
