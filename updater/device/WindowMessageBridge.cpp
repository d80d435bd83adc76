#include "WindowMessageBridge.h"

#include <juce_events/juce_events.h>

#if JUCE_WINDOWS

void attachWindowMessageBridge() {}

#else

#include "PlatformApi.h"
#include <winport.h>

namespace
{
void dispatchQueuedWindowMessages()
{
    MSG message {};
    while (PeekMessageA (&message, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage (&message);
        DispatchMessageA (&message);
    }
}

// Registered with the framework's event loop while the framework runs; deleted with
// it, so that a later message loop gets a fresh registration.
class WindowMessageBridge : private juce::DeletedAtShutdown
{
public:
    WindowMessageBridge() : queueDescriptor (winport_message_queue_fd())
    {
        if (queueDescriptor >= 0)
            juce::LinuxEventLoop::registerFdCallback (queueDescriptor, [] (int) { dispatchQueuedWindowMessages(); });
    }

    ~WindowMessageBridge() override
    {
        if (queueDescriptor >= 0)
            juce::LinuxEventLoop::unregisterFdCallback (queueDescriptor);
        instance = nullptr;
    }

    static WindowMessageBridge* instance; // message thread only

private:
    const int queueDescriptor;
};

WindowMessageBridge* WindowMessageBridge::instance = nullptr;
} // namespace

void attachWindowMessageBridge()
{
    // The queue polled is the calling thread's, and the registration lives as long as
    // the framework's loop: only the running message thread can attach.
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    if (WindowMessageBridge::instance == nullptr)
        WindowMessageBridge::instance = new WindowMessageBridge();
}

#endif
