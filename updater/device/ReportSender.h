#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

// Sends the program's payloads to the controller, in the order they were posted, from
// a thread of its own.
//
// A HID output write on Windows has no time limit: a controller that stops taking
// reports holds the thread that writes for as long as it likes. Posting instead of
// writing keeps the worker and the message thread free of that wait; the worker
// notices a controller that takes nothing by its reply time-out, as it notices one
// that answers nothing. A write that never ends holds only the sending thread: later
// payloads queue behind it until the queue is full, and close() lets the thread go
// after its wait, to end by itself once the write does (when the controller goes away)
// or with the process.
class ReportSender
{
public:
    static constexpr int payloadSize = 64;
    static constexpr int capacity = 8;

    ReportSender();
    ~ReportSender();   // close (0)

    // Queues one payload for the controller at HID number hidNo. False when the
    // queue is full (or no sending thread can be had). Any thread.
    bool post (int hidNo, const uint8_t* payload);

    // Drops the payloads that wait (a write in progress goes on).
    void discardQueued();

    // Gives the queued payloads up to timeoutMs to go out, drops what is left, and
    // ends the sending thread, or lets it go when a write holds it. A later post
    // starts afresh.
    void close (int timeoutMs);

    // Sending threads of all senders that have not ended yet, those let go included.
    static int threadsAlive() { return liveThreads.load(); }

private:
    struct Queue;

    // Makes the queue and its sending thread; false when no thread can be had.
    bool start();
    static void sendUntilClosed (std::shared_ptr<Queue> queue);

    static std::atomic<int> liveThreads;

    // The worker posts while the message thread may close: the queue and the thread
    // change only under this lock.
    std::mutex lifetimeLock;
    std::shared_ptr<Queue> queue;
    std::thread thread;

    ReportSender (const ReportSender&) = delete;
    ReportSender& operator= (const ReportSender&) = delete;
};
