// The message queue of one thread: messages sent to its windows by other threads,
// posted messages in posting order, the quit request, and an eventfd that is readable
// while any of them is pending. Sent messages are handled inside every retrieval on the
// owner thread, nested ones too, ahead of posted messages and whatever the filter.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace winport
{
// A block that a posted message's lParam points to (a device broadcast); the queue
// owns it until the message has been dispatched.
using MessagePayload = std::unique_ptr<unsigned char[]>;

// Which messages a retrieval accepts: GetMessageA / PeekMessageA's window and range.
struct MessageFilter
{
    HWND window = nullptr;
    UINT first = 0;
    UINT last = 0;

    bool accepts (const MSG& message) const;
    bool acceptsQuit() const;
};

// Calls the window procedure for a sent message, on the owner thread.
using SentMessageHandler = std::function<void (const MSG&)>;

class MessageQueue
{
public:
    // Windows' limit of posted messages waiting in one queue.
    static constexpr size_t capacity = 10000;

    MessageQueue();
    ~MessageQueue();
    MessageQueue (const MessageQueue&) = delete;
    MessageQueue& operator= (const MessageQueue&) = delete;

    // Any thread. False when the queue is full (the payload is released).
    bool post (const MSG& message, MessagePayload payload);
    // Any thread: a message sent without waiting for its handling (the device-change
    // broadcasts). The payload lives until the handler has returned.
    void send (const MSG& message, MessagePayload payload);
    void postQuit (int exitCode);
    void dropMessagesFor (HWND window);

    // Owner thread. Handles the sent messages (with a handler), then copies the first
    // accepted posted message (when asked to look at them); removes it when asked.
    bool peek (MSG& out, const MessageFilter& filter, bool remove, const SentMessageHandler* handleSent,
               bool lookAtPosted = true);
    // Owner thread. Handles sent messages until an accepted posted message is there,
    // then removes it.
    void get (MSG& out, const MessageFilter& filter, const SentMessageHandler& handleSent);

    int readableFd() const { return eventFd; }

    // Owner thread: keeps a retrieved message's payload alive while it is dispatched.
    void beginDispatch (LPARAM lParam);
    void endDispatch (LPARAM lParam);

private:
    struct QueuedMessage
    {
        MSG message;
        MessagePayload payload;
    };

    struct RetrievedPayload
    {
        MessagePayload payload;
        int dispatchDepth = 0;
    };

    bool takeLocked (MSG& out, const MessageFilter& filter, bool remove);
    // Handles the first sent message with the lock released; false when there is none.
    bool handleOneSent (std::unique_lock<std::mutex>& lock, const SentMessageHandler& handleSent);
    void keepRetrieved (MessagePayload payload);
    void releaseIdlePayloads();
    void updateReadableLocked();

    std::mutex queueLock;
    std::condition_variable messageArrived;
    std::deque<QueuedMessage> pending;
    std::deque<QueuedMessage> sent;
    bool quitRequested = false;
    int quitExitCode = 0;
    int eventFd = -1;
    bool fdReadable = false;

    // Payloads of retrieved messages; touched only by the owner thread.
    std::vector<RetrievedPayload> retrieved;
};

// The calling thread's queue, made on first use.
MessageQueue& currentThreadQueue();
std::shared_ptr<MessageQueue> currentThreadQueuePointer();
} // namespace winport
