// The message queue of one thread: posted messages in posting order, the quit
// request, and an eventfd that is readable while either is pending.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <deque>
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
    void postQuit (int exitCode);
    void dropMessagesFor (HWND window);

    // Owner thread. Copies the first accepted message; removes it when asked.
    bool peek (MSG& out, const MessageFilter& filter, bool remove);
    // Owner thread. Waits until an accepted message is there, then removes it.
    void get (MSG& out, const MessageFilter& filter);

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
    void keepRetrieved (MessagePayload payload);
    void releaseIdlePayloads();
    void updateReadableLocked();

    std::mutex queueLock;
    std::condition_variable messageArrived;
    std::deque<QueuedMessage> pending;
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
