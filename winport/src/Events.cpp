// Events: manual-reset ones stay signalled until reset; auto-reset ones release
// one waiter and clear themselves.
#include "KernelObject.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <ctime>

namespace winport
{
namespace
{
// The state is a futex word, so that setting an event with a waiter costs one
// wake and the waiter one wait: no lock to take again after waking.
class EventObject : public KernelObject
{
public:
    EventObject (bool manualReset, bool initiallySet) : manual (manualReset), state (initiallySet ? 1 : 0) {}

    DWORD waitFor (DWORD milliseconds) override
    {
        const Deadline deadline (milliseconds);
        for (;;)
        {
            if (take())
                return WAIT_OBJECT_0;
            timespec remaining {};
            if (! deadline.infinite())
            {
                const auto left = deadline.when() - std::chrono::steady_clock::now();
                if (left <= std::chrono::steady_clock::duration::zero())
                    return WAIT_TIMEOUT;
                const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds> (left).count();
                remaining.tv_sec = static_cast<time_t> (nanoseconds / 1000000000);
                remaining.tv_nsec = static_cast<long> (nanoseconds % 1000000000);
            }
            // The waiter count is raised before the kernel checks the word, and
            // set() reads it after storing: one of the two always sees the other.
            waiters.fetch_add (1);
            ::syscall (SYS_futex, reinterpret_cast<uint32_t*> (&state), FUTEX_WAIT_PRIVATE, 0u,
                       deadline.infinite() ? nullptr : &remaining, nullptr, 0);
            waiters.fetch_sub (1);
        }
    }

    void set (bool signalled)
    {
        state.store (signalled ? 1 : 0);
        if (signalled && waiters.load() > 0)
            ::syscall (SYS_futex, reinterpret_cast<uint32_t*> (&state), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    }

private:
    // A manual-reset event stays set; an auto-reset one is cleared by the waiter it releases.
    bool take()
    {
        if (manual)
            return state.load() == 1;
        uint32_t expected = 1;
        return state.compare_exchange_strong (expected, 0);
    }

    const bool manual;
    std::atomic<uint32_t> state;
    static_assert (sizeof (std::atomic<uint32_t>) == sizeof (uint32_t), "a futex word");
    std::atomic<int> waiters { 0 };
};

BOOL setEventState (HANDLE handle, bool state)
{
    auto event = lookupHandleAs<EventObject> (handle);
    if (event == nullptr)
        return FALSE;
    event->set (state);
    return TRUE;
}
} // namespace
} // namespace winport

// Named events are not needed by the system: a name is accepted and ignored.
WINPORT_API HANDLE WINAPI CreateEventA (LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR)
{
    return winport::insertHandle (std::make_shared<winport::EventObject> (bManualReset != FALSE, bInitialState != FALSE));
}

WINPORT_API BOOL WINAPI SetEvent (HANDLE hEvent)
{
    return winport::setEventState (hEvent, true);
}

WINPORT_API BOOL WINAPI ResetEvent (HANDLE hEvent)
{
    return winport::setEventState (hEvent, false);
}
