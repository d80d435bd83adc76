// Base of everything a HANDLE can stand for, and the table that maps handles to
// objects. Objects are shared: a thread waiting on an object keeps it alive while
// another thread closes its handle.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace winport
{
class KernelObject
{
public:
    virtual ~KernelObject() = default;

    // WAIT_OBJECT_0, WAIT_ABANDONED or WAIT_TIMEOUT; WAIT_FAILED for objects that
    // cannot be waited on.
    virtual DWORD waitFor (DWORD milliseconds);

    // The handle is being closed: pending work on it ends (files cancel their I/O).
    virtual void onHandleClosed() {}
};

HANDLE insertHandle (std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> lookupHandle (HANDLE handle);
std::shared_ptr<KernelObject> removeHandle (HANDLE handle);

// The calling thread is ending: every mutex it owns is abandoned now, before its
// handle is signalled, so whoever waited for the thread finds them free.
void abandonMutexesOfEndingThread();

// A thread that process exit has stopped never returns to its caller: it stays here.
void parkIfStoppedAtExit();

// The object behind a handle when it is of type T; else null with ERROR_INVALID_HANDLE set.
template <typename T>
std::shared_ptr<T> lookupHandleAs (HANDLE handle)
{
    auto object = std::dynamic_pointer_cast<T> (lookupHandle (handle));
    if (object == nullptr)
        SetLastError (ERROR_INVALID_HANDLE);
    return object;
}

// A point in time for a wait of the given milliseconds; INFINITE never arrives.
class Deadline
{
public:
    explicit Deadline (DWORD milliseconds);
    bool infinite() const { return isInfinite; }
    bool passed() const;
    std::chrono::steady_clock::time_point when() const { return at; }

    // Waits on `changed` until `ready` holds; false when the deadline came first.
    template <typename Ready>
    bool waitFor (std::condition_variable& changed, std::unique_lock<std::mutex>& guard, Ready ready) const
    {
        if (! isInfinite)
            return changed.wait_until (guard, at, ready);
        changed.wait (guard, ready);
        return true;
    }

private:
    bool isInfinite;
    std::chrono::steady_clock::time_point at;
};
} // namespace winport
