/*
 * Stores every output report and hands out queued replies in FIFO order, one per report, all under
 * a single mutex. When no reply is queued, the report is recorded and nothing is sent. The reply
 * is sent after the lock is released, so sendInputReport never runs while this model's lock is
 * held.
 */
#include "qrv150sim/DeviceModel.h"
#include "qrv150sim/VirtualDevice.h"

namespace qrv150sim
{
void RecordingModel::onOutputReport (VirtualDevice& device, const uint8_t* report, size_t length)
{
    Report reply;
    bool answer = false;
    {
        std::lock_guard<std::mutex> guard (lock);
        // The copy includes the report ID byte and keeps the length exactly as received.
        received.emplace_back (report, report + length);
        if (! replies.empty())
        {
            reply = std::move (replies.front());
            replies.pop_front();
            answer = true;
        }
    }
    // The notify comes after the guard's scope ends, so a woken waiter can take the lock at once.
    arrived.notify_all();
    if (answer)
        device.sendInputReport (reply);
}

void RecordingModel::queueReply (Report reply)
{
    std::lock_guard<std::mutex> guard (lock);
    replies.push_back (std::move (reply));
}

std::vector<Report> RecordingModel::reports() const
{
    std::lock_guard<std::mutex> guard (lock);
    return received;
}

size_t RecordingModel::reportCount() const
{
    std::lock_guard<std::mutex> guard (lock);
    return received.size();
}

bool RecordingModel::waitForReports (size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard (lock);
    // The predicate is checked first, so this returns true at once when `count` reports have
    // already arrived.
    return arrived.wait_for (guard, timeout, [&] { return received.size() >= count; });
}
} // namespace qrv150sim
