// Each thread gets its message queue on first use. When a thread ends, its windows
// go with it, as on Windows, so nothing more is queued to a queue nobody reads.
#include "DeviceWatcher.h"
#include "MessageQueue.h"
#include "WindowTable.h"

namespace winport
{
namespace
{
struct ThreadMessageState
{
    std::shared_ptr<MessageQueue> queue = std::make_shared<MessageQueue>();

    ~ThreadMessageState()
    {
        const auto owned = windowTable().windowsOwnedBy (queue.get());
        for (HWND window : owned)
            windowTable().remove (window);
        if (! owned.empty())
            updateDeviceWatcher();
    }
};

ThreadMessageState& threadState()
{
    thread_local ThreadMessageState state;
    return state;
}
} // namespace

MessageQueue& currentThreadQueue()
{
    return *threadState().queue;
}

std::shared_ptr<MessageQueue> currentThreadQueuePointer()
{
    return threadState().queue;
}
} // namespace winport
