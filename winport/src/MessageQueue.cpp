/*
 * Holds a queue's posted messages, sent messages and a pending quit request under one mutex. post,
 * send and postQuit add to it and wake every waiter on the condition variable; peek and get take
 * from it, always handling waiting sent messages before looking at posted ones. An eventfd mirrors
 * whether anything is pending, so the queue can be polled from outside. Payloads of retrieved
 * messages stay alive until the next retrieval, or, while beginDispatch and endDispatch bracket a
 * dispatch of that lParam, until the dispatch ends.
 */
#include "MessageQueue.h"

#include <algorithm>
#include <chrono>
#include <sys/eventfd.h>
#include <unistd.h>

namespace winport
{
namespace
{
DWORD millisecondsSinceStart()
{
    using namespace std::chrono;
    // The count is cut to a DWORD, so it wraps after 2^32 ms.
    return static_cast<DWORD> (duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count());
}
} // namespace

bool MessageFilter::accepts (const MSG& message) const
{
    // A window of -1 accepts only messages with no window; a null window accepts any window; any
    // other accepts only that exact window.
    if (window == reinterpret_cast<HWND> (static_cast<LONG_PTR> (-1)))
    {
        if (message.hwnd != nullptr)
            return false;
    }
    else if (window != nullptr && message.hwnd != window)
    {
        return false;
    }

    // A range of 0 to 0 accepts every message number; otherwise both ends are inclusive, so 0x100
    // to 0x108 accepts 0x100 and 0x108.
    if (first == 0 && last == 0)
        return true;
    return message.message >= first && message.message <= last;
}

bool MessageFilter::acceptsQuit() const
{
    MSG quit {};
    quit.message = WM_QUIT;
    // WM_QUIT carries no window, so it is taken only with a null window filter whose range covers
    // WM_QUIT; a -1 filter never takes it.
    return window == nullptr && accepts (quit);
}

MessageQueue::MessageQueue()
    : eventFd (eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

MessageQueue::~MessageQueue()
{
    if (eventFd >= 0)
        close (eventFd);
}

bool MessageQueue::post (const MSG& message, MessagePayload payload)
{
    {
        std::lock_guard<std::mutex> lock (queueLock);
        // A full queue refuses the post and the message is lost; sent messages have no such limit.
        if (pending.size() >= capacity)
            return false;

        QueuedMessage queued { message, std::move (payload) };
        // The time is stamped on entry, replacing whatever the caller set.
        queued.message.time = millisecondsSinceStart();
        pending.push_back (std::move (queued));
        updateReadableLocked();
    }
    messageArrived.notify_all();
    return true;
}

void MessageQueue::send (const MSG& message, MessagePayload payload)
{
    {
        std::lock_guard<std::mutex> lock (queueLock);
        QueuedMessage queued { message, std::move (payload) };
        queued.message.time = millisecondsSinceStart();
        sent.push_back (std::move (queued));
        updateReadableLocked();
    }
    messageArrived.notify_all();
}

void MessageQueue::postQuit (int exitCode)
{
    {
        std::lock_guard<std::mutex> lock (queueLock);
        // Quit is a flag, not a queued message: repeated requests leave one, with the last exit
        // code.
        quitRequested = true;
        quitExitCode = exitCode;
        updateReadableLocked();
    }
    messageArrived.notify_all();
}

void MessageQueue::dropMessagesFor (HWND window)
{
    std::deque<QueuedMessage> dropped;
    {
        std::lock_guard<std::mutex> lock (queueLock);
        // stable_partition keeps kept messages in order and moves those for the window to the
        // tail, which is then moved into `dropped`.
        auto firstDropped = std::stable_partition (pending.begin(), pending.end(),
                                                   [window] (const QueuedMessage& q) { return q.message.hwnd != window; });
        std::move (firstDropped, pending.end(), std::back_inserter (dropped));
        pending.erase (firstDropped, pending.end());
        auto firstDroppedSent = std::stable_partition (sent.begin(), sent.end(),
                                                       [window] (const QueuedMessage& q) { return q.message.hwnd != window; });
        std::move (firstDroppedSent, sent.end(), std::back_inserter (dropped));
        sent.erase (firstDroppedSent, sent.end());
        updateReadableLocked();
    }
    // Payloads are released outside the lock.
}

bool MessageQueue::peek (MSG& out, const MessageFilter& filter, bool remove, const SentMessageHandler* handleSent,
                         bool lookAtPosted)
{
    std::unique_lock<std::mutex> lock (queueLock);
    // Every waiting sent message is handled first; with lookAtPosted false nothing posted is
    // looked at and the result is false.
    while (handleSent != nullptr && handleOneSent (lock, *handleSent))
    {
    }
    return lookAtPosted && takeLocked (out, filter, remove);
}

void MessageQueue::get (MSG& out, const MessageFilter& filter, const SentMessageHandler& handleSent)
{
    std::unique_lock<std::mutex> lock (queueLock);
    for (;;)
    {
        if (handleOneSent (lock, handleSent))
            continue;
        if (takeLocked (out, filter, true))
            return;
        // Any wake-up, even a spurious one, just loops back to recheck sent and posted messages.
        messageArrived.wait (lock);
    }
}

bool MessageQueue::handleOneSent (std::unique_lock<std::mutex>& lock, const SentMessageHandler& handleSent)
{
    if (sent.empty())
        return false;
    QueuedMessage message = std::move (sent.front());
    // The message leaves the queue before the unlock, so no other thread can handle it too; the
    // handler then runs unlocked and may post or send to this queue.
    sent.pop_front();
    updateReadableLocked();
    lock.unlock();
    handleSent (message.message);
    message.payload.reset();
    lock.lock();
    return true;
}

// Posted messages come first, in posting order; the quit request only when no
// accepted message is waiting.
bool MessageQueue::takeLocked (MSG& out, const MessageFilter& filter, bool remove)
{
    auto found = std::find_if (pending.begin(), pending.end(),
                               [&filter] (const QueuedMessage& q) { return filter.accepts (q.message); });
    if (found != pending.end())
    {
        out = found->message;
        if (remove)
        {
            // Payloads of earlier retrievals go now unless a dispatch of them is still running.
            releaseIdlePayloads();
            keepRetrieved (std::move (found->payload));
            pending.erase (found);
            updateReadableLocked();
        }
        return true;
    }

    // The quit request is taken only when no accepted posted message is waiting.
    if (quitRequested && filter.acceptsQuit())
    {
        out = MSG {};
        out.message = WM_QUIT;
        out.wParam = static_cast<WPARAM> (quitExitCode);
        out.time = millisecondsSinceStart();
        if (remove)
        {
            releaseIdlePayloads();
            quitRequested = false;
            updateReadableLocked();
        }
        return true;
    }
    return false;
}

// A retrieved message's payload lives until the next retrieval or, when it is
// dispatched, until its dispatch returns.
void MessageQueue::keepRetrieved (MessagePayload payload)
{
    if (payload != nullptr)
        retrieved.push_back ({ std::move (payload), 0 });
}

void MessageQueue::releaseIdlePayloads()
{
    retrieved.erase (std::remove_if (retrieved.begin(), retrieved.end(),
                                     [] (const RetrievedPayload& r) { return r.dispatchDepth == 0; }),
                     retrieved.end());
}

void MessageQueue::beginDispatch (LPARAM lParam)
{
    // Every kept payload matching lParam gains one depth; a nested dispatch of the same payload
    // raises it to 2, and it is erased only when both dispatches end.
    for (auto& r : retrieved)
        if (reinterpret_cast<LPARAM> (r.payload.get()) == lParam)
            ++r.dispatchDepth;
}

void MessageQueue::endDispatch (LPARAM lParam)
{
    auto found = std::find_if (retrieved.begin(), retrieved.end(), [lParam] (const RetrievedPayload& r) {
        return reinterpret_cast<LPARAM> (r.payload.get()) == lParam && r.dispatchDepth > 0;
    });
    if (found != retrieved.end() && --found->dispatchDepth == 0)
        retrieved.erase (found);
}

// Level-triggered readiness: the eventfd holds 1 while something is pending, 0 otherwise.
void MessageQueue::updateReadableLocked()
{
    if (eventFd < 0)
        return;

    const bool shouldBeReadable = ! pending.empty() || ! sent.empty() || quitRequested;
    if (shouldBeReadable == fdReadable)
        return;

    if (shouldBeReadable)
    {
        const eventfd_t one = 1;
        // The counter goes from 0 to 1; a failed write leaves fdReadable false, so the next update
        // tries again.
        fdReadable = write (eventFd, &one, sizeof one) == sizeof one;
    }
    else
    {
        eventfd_t value = 0;
        // Reading resets the counter to 0; a failed read leaves fdReadable true for a later retry.
        fdReadable = ! (read (eventFd, &value, sizeof value) == sizeof value);
    }
}
} // namespace winport
