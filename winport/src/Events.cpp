// Events: manual-reset ones stay signalled until reset; auto-reset ones release
// one waiter and clear themselves.
#include "KernelObject.h"

#include <condition_variable>
#include <mutex>

namespace winport
{
namespace
{
class EventObject : public KernelObject
{
public:
    EventObject (bool manualReset, bool initiallySet) : manual (manualReset), signalled (initiallySet) {}

    DWORD waitFor (DWORD milliseconds) override
    {
        std::unique_lock<std::mutex> guard (lock);
        if (! Deadline (milliseconds).waitFor (changed, guard, [this] { return signalled; }))
            return WAIT_TIMEOUT;
        if (! manual)
            signalled = false;
        return WAIT_OBJECT_0;
    }

    void set (bool state)
    {
        std::lock_guard<std::mutex> guard (lock);
        signalled = state;
        if (state)
            changed.notify_all();
    }

private:
    const bool manual;
    std::mutex lock;
    std::condition_variable changed;
    bool signalled;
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
