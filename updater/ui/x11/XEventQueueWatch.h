#pragma once

// While it lives, every event that the X library has queued reaches the framework's
// message loop at once, however it came into the queue.
//
// The loop sleeps in poll() and runs its X handler only when the connection's socket is
// readable. Events that another call has already read into the library's queue (see
// XEventArrivalHook.h) would sleep with it: a click or a key that does nothing until the
// server sends something else. The watch is told of every event as it is queued and wakes
// the loop through a descriptor of its own, whose handler runs the framework's X handler,
// which empties the queue. It costs nothing while no events come.
//
// One watch at a time, made and destroyed on the message thread while the framework's
// display is open; without a display it does nothing.

struct _XDisplay;

class XEventQueueWatch
{
public:
    XEventQueueWatch();
    ~XEventQueueWatch();

    XEventQueueWatch (const XEventQueueWatch&) = delete;
    XEventQueueWatch& operator= (const XEventQueueWatch&) = delete;

    // Whether it watches a display.
    bool isWatching() const noexcept { return display != nullptr; }

private:
    _XDisplay* display = nullptr;
    int wake = -1; // eventfd that the hook signals
};
