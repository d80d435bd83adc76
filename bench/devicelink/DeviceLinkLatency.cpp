// Per-exchange overhead of the program's device link: a 64-byte command written by
// HidCtrl::write on a worker thread, the virtual controller's immediate reply read by
// the library's read thread, posted as the input message, dispatched on the framework's
// message thread through HidUtil and HidCtrl to a listener that signals the worker.
//
//   devicelink_bench [exchanges]     (default 10000)
//
// Times swing with the machine's load; the count of system calls per exchange
// does not: bench/devicelink/syscalls-per-exchange runs this under strace.

#include "HidCtrl.h"
#include "support/MessageThread.h"
#include "support/ReaderProbe.h"

#include <qrv150sim/TempRoot.h>
#include <qrv150sim/VirtualDevice.h>
#include "../BenchUsage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
const char* const usage =
    "devicelink_bench [exchanges]\n"
    "  Times one command and its reply through the program's device link: HidCtrl::write on\n"
    "  a worker, the controller's reply, the listener on the message thread.\n"
    "  exchanges: how many to measure (at least 1, default 10000).\n"
    "  bench/devicelink/syscalls-per-exchange runs it under strace and counts the system\n"
    "  calls of one exchange.\n";

using Clock = std::chrono::steady_clock;

// Answers every command at once with a reply the library announces (first byte 0xF0).
class ImmediateReplyModel : public qrv150sim::DeviceModel
{
public:
    void onOutputReport (qrv150sim::VirtualDevice& device, const uint8_t* report, size_t length) override
    {
        qrv150sim::Report reply (report, report + length);
        reply[1] = 0xF0;
        device.sendInputReport (reply);
    }
};

class SignallingListener : public HidHandler
{
public:
    juce::WaitableEvent replyEvent; // auto-reset, as the program's

    void onDeviceRemoved() override {}
    void onDeviceArrived() override {}
    void onInputReport (int) override { replyEvent.signal(); }
};

double percentile (std::vector<double> values, double fraction)
{
    std::sort (values.begin(), values.end());
    const auto index = static_cast<size_t> (fraction * static_cast<double> (values.size() - 1));
    return values[index];
}
} // namespace

int main (int argc, char** argv)
{
    if (printUsageIfAsked (argc, argv, usage))
        return 0;
    const int exchanges = countArgument (argc, argv, 10000, 1, usage);

    qrv150sim::TempRoot root;
    ImmediateReplyModel model;
    qrv150sim::VirtualDevice controller (root.path(), qrv150sim::controllerIdentity (0), &model);
    if (! controller.plug())
    {
        std::fprintf (stderr, "cannot plug the virtual controller\n");
        return 1;
    }

    MessageThread messageThread;
    SignallingListener listener;
    HidCtrl* link = messageThread.call ([&] { auto* made = new HidCtrl(); made->open (&listener); return made; });
    if (link->connected == 0 || ! waitForLibraryReader (messageThread, controller, 0))
    {
        std::fprintf (stderr, "the device link did not connect\n");
        return 1;
    }

    uint8_t command[HidCtrl::payloadSize] = { 0xF0, 0x01 };
    std::vector<double> micros, writeMicros;
    micros.reserve (static_cast<size_t> (exchanges));
    writeMicros.reserve (static_cast<size_t> (exchanges));
    int timeouts = 0;

    for (int i = 0; i < exchanges + 100; ++i)
    {
        command[2] = static_cast<uint8_t> (i);
        const auto start = Clock::now();
        link->write (command);
        const auto written = Clock::now();
        const bool answered = listener.replyEvent.wait (10000);
        const auto elapsed = std::chrono::duration<double, std::micro> (Clock::now() - start).count();
        if (! answered)
            ++timeouts;
        if (i >= 100) // the first exchanges warm up caches and threads
        {
            micros.push_back (elapsed);
            writeMicros.push_back (std::chrono::duration<double, std::micro> (written - start).count());
        }
    }

    messageThread.call ([&] { delete link; });

    std::printf ("device link exchange (write on worker -> reply -> listener on message thread)\n");
    std::printf ("  exchanges: %d, timeouts: %d\n", exchanges, timeouts);
    std::printf ("  whole exchange: median %.1f us, p99 %.1f us\n", percentile (micros, 0.5), percentile (micros, 0.99));
    std::printf ("  of which HidCtrl::write (fresh handle per report): median %.1f us, p99 %.1f us\n",
                 percentile (writeMicros, 0.5), percentile (writeMicros, 0.99));
    std::printf ("  system calls per exchange, all threads: bench/devicelink/syscalls-per-exchange counts them\n"
                 "  (strace -f -c over a run, divided by the exchanges; the aim is at most 24)\n");
    return timeouts == 0 ? 0 : 1;
}
