// The framework's X declarations (its window system and the X library's types).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "XEventQueueWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>
// The framework's entry to the handler it registered for a descriptor.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "XEventArrivalHook.h"

#include <atomic>

#include <sys/eventfd.h>
#include <unistd.h>

namespace
{
// The watch's eventfd, for the hook and the handler; -1 while there is no watch.
std::atomic<int> wakeDescriptor { -1 };

// The watched display's socket, as the framework registered its handler for it.
std::atomic<int> displayConnection { -1 };

// Set from the first queued event until the handler runs: one wake-up for a burst.
std::atomic<bool> wakeRequested { false };

// The hook's callback: on the thread that read the events, with the X library locked.
void requestHandOver()
{
    if (wakeRequested.exchange (true))
        return;

    if (const auto fd = wakeDescriptor.load(); fd >= 0)
        ::eventfd_write (fd, 1);
}

// The wake descriptor's handler, on the message thread. The loop takes the handlers of
// all ready descriptors before it calls them, so this can still run in the round in which
// the watch went away: it uses nothing of the watch's.
void handOverQueuedEvents()
{
    const auto fd = wakeDescriptor.load();

    if (fd < 0)
        return;

    eventfd_t signals = 0;
    ::eventfd_read (fd, &signals);

    // Cleared before the queue is emptied: an event queued from here on wakes the loop
    // again.
    wakeRequested = false;
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (displayConnection);
}
} // namespace

XEventQueueWatch::XEventQueueWatch()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* openDisplay = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (openDisplay == nullptr)
        return;

    wake = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);

    if (wake < 0)
        return;

    if (! XEventArrival::hook (openDisplay, requestHandOver))
    {
        ::close (wake);
        wake = -1;
        return;
    }

    display = openDisplay;
    displayConnection = juce::X11Symbols::getInstance()->xConnectionNumber (openDisplay);
    juce::LinuxEventLoop::registerFdCallback (wake, [] (int) { handOverQueuedEvents(); });

    // One hand-over for what is queued already: what the window's making read before the
    // hook was in place, and what the hook saw before it had a descriptor to signal.
    wakeDescriptor = wake;
    wakeRequested = true;
    ::eventfd_write (wake, 1);
}

XEventQueueWatch::~XEventQueueWatch()
{
    if (display == nullptr)
        return;

    XEventArrival::unhook (display);
    juce::LinuxEventLoop::unregisterFdCallback (wake);
    wakeDescriptor = -1;
    displayConnection = -1;
    ::close (wake);
}

