#include "ReportSender.h"

#include "PlatformApi.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>

// What the caller and the sending thread share. The thread holds it too, so that a
// thread let go by close() still owns what it uses.
struct ReportSender::Queue
{
    struct Entry
    {
        int hidNo = -1;
        uint8_t payload[payloadSize] = {};
    };

    std::mutex lock;                       // guards every field below
    std::condition_variable work;          // the sending thread waits for payloads
    std::condition_variable idle;          // close() waits for the queue to drain
    std::array<Entry, capacity> entries;   // a ring: `count` entries from `first`
    int first = 0;
    int count = 0;
    bool sending = false;                  // the thread is inside a write
    bool closing = false;

    bool isIdle() const { return count == 0 && ! sending; }
};

std::atomic<int> ReportSender::liveThreads { 0 };

ReportSender::ReportSender() = default;

ReportSender::~ReportSender()
{
    close (0);
}

bool ReportSender::start()
{
    queue = std::make_shared<Queue>();
    ++liveThreads;

    try
    {
        thread = std::thread (sendUntilClosed, queue);
        return true;
    }
    catch (const std::system_error&)   // no thread to be had: nothing can be sent
    {
        --liveThreads;
        queue = nullptr;
        return false;
    }
}

bool ReportSender::post (int hidNo, const uint8_t* payload)
{
    const std::lock_guard<std::mutex> owner (lifetimeLock);

    if (queue == nullptr && ! start())
        return false;

    {
        const std::lock_guard<std::mutex> hold (queue->lock);
        if (queue->count == capacity)
            return false;

        auto& entry = queue->entries[(size_t) ((queue->first + queue->count) % capacity)];
        entry.hidNo = hidNo;
        std::memcpy (entry.payload, payload, payloadSize);
        ++queue->count;
    }
    queue->work.notify_one();
    return true;
}

void ReportSender::discardQueued()
{
    const std::lock_guard<std::mutex> owner (lifetimeLock);

    if (queue == nullptr)
        return;

    const std::lock_guard<std::mutex> hold (queue->lock);
    queue->count = 0;
}

void ReportSender::close (int timeoutMs)
{
    const std::lock_guard<std::mutex> owner (lifetimeLock);

    if (queue == nullptr)
        return;

    bool ended = false;
    {
        std::unique_lock<std::mutex> hold (queue->lock);
        queue->idle.wait_for (hold, std::chrono::milliseconds (timeoutMs), [this] { return queue->isIdle(); });
        queue->count = 0;
        queue->closing = true;
        ended = ! queue->sending;
    }
    queue->work.notify_one();

    // Outside a write the thread ends at once; inside one it may never come back.
    if (ended)
        thread.join();
    else
        thread.detach();

    queue = nullptr;
}

void ReportSender::sendUntilClosed (std::shared_ptr<Queue> queue)
{
    std::unique_lock<std::mutex> hold (queue->lock);

    for (;;)
    {
        queue->work.wait (hold, [&] { return queue->count > 0 || queue->closing; });
        if (queue->closing)
            break;

        const auto entry = queue->entries[(size_t) queue->first];
        queue->first = (queue->first + 1) % capacity;
        --queue->count;
        queue->sending = true;

        hold.unlock();
        // The result is not looked at: the reply, or its time-out, tells.
        HID_Write (entry.hidNo, entry.payload, payloadSize);
        hold.lock();

        queue->sending = false;
        queue->idle.notify_all();
    }

    hold.unlock();
    --liveThreads;
}
