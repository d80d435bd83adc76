// What a virtual device does with the output reports it receives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace qrv150sim
{
class VirtualDevice;

class DeviceModel
{
public:
    virtual ~DeviceModel() = default;

    // Called on the device's server thread for every output report (report ID
    // byte first). The model may answer with device.sendInputReport from here.
    virtual void onOutputReport (VirtualDevice& device, const uint8_t* report, size_t length) = 0;
};

using Report = std::vector<uint8_t>;

// Records every output report, and answers each with the next scripted reply,
// if one is queued. Thread-safe: tests script and inspect from their own thread.
class RecordingModel : public DeviceModel
{
public:
    void onOutputReport (VirtualDevice& device, const uint8_t* report, size_t length) override;

    // Queues one input report to send in answer to the next output report.
    void queueReply (Report reply);

    std::vector<Report> reports() const;
    size_t reportCount() const;

    // True once at least `count` output reports have arrived.
    bool waitForReports (size_t count, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex lock;
    mutable std::condition_variable arrived;
    std::vector<Report> received;
    std::deque<Report> replies;
};
} // namespace qrv150sim
