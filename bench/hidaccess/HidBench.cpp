// Times, against virtual controllers in a temporary root:
//  - one exchange: HID_Write of a payload, the controller's answer delivered as the
//    input message on the client's window, HID_Input of the answer;
//  - one rescan (HID_GetDeviceCount not started: full rebuild; HID_EnumHIDno started:
//    merge) with 1, 8 and 64 controllers present.
#include <qrv150hid.h>
#include <qrv150sim/TempRoot.h>
#include <qrv150sim/VirtualDevice.h>
#include "../BenchUsage.h"

#include <windows.h>
#include <winport.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <poll.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
// The message number handed to HID_SetCallback as its first message; clientProc counts only this
// one, and the other two numbers passed there are not counted.
constexpr UINT inputMessage = WM_USER + 3;

// Raised only by clientProc while pumpUntilInputs dispatches, and never reset, so exchange waits
// for one more than the current total rather than for a fixed number.
int inputsSeen = 0;

// The counted message still goes on to DefWindowProcA like every other message.
LRESULT CALLBACK clientProc (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == inputMessage)
        ++inputsSeen;
    return DefWindowProcA (window, message, wParam, lParam);
}

// A hidden 10 by 10 top-level window with no parent, used only as the target for the library's
// messages.
HWND makeClientWindow()
{
    WNDCLASSA windowClass {};
    windowClass.lpfnWndProc = clientProc;
    windowClass.lpszClassName = "HIDACCESS_BENCH_CLIENT";
    RegisterClassA (&windowClass);
    return CreateWindowExA (0, windowClass.lpszClassName, "bench", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// Dispatches until count input messages have been seen; false after a second.
bool pumpUntilInputs (int count)
{
    const auto deadline = Clock::now() + std::chrono::seconds (1);
    MSG message;
    while (inputsSeen < count)
    {
        if (Clock::now() > deadline)
            return false;
        // Everything already queued is dispatched before any sleep; continue then checks the count
        // again.
        if (PeekMessageA (&message, nullptr, 0, 0, PM_REMOVE))
        {
            DispatchMessageA (&message);
            continue;
        }
        // With the queue empty, waits up to 10 ms on winport's message queue descriptor, so a
        // posted message wakes the loop without spinning; the deadline is checked again on each
        // pass.
        pollfd queue { winport_message_queue_fd(), POLLIN, 0 };
        poll (&queue, 1, 10);
    }
    return true;
}

// Sends each output report back unchanged as an input report, so exchange can compare the answer
// byte for byte with what it wrote.
class EchoModel : public qrv150sim::DeviceModel
{
public:
    void onOutputReport (qrv150sim::VirtualDevice& device, const uint8_t* report, size_t length) override
    {
        device.sendInputReport (report, length);
    }
};

struct Figures
{
    double median;
    double p90;
};

// Sorts a copy; the median is at index size/2 and p90 at size*9/10, e.g. 2000 samples give indices
// 1000 and 1800. Needs a non-empty vector, which timeEach checks.
Figures figuresOf (std::vector<double> samples)
{
    std::sort (samples.begin(), samples.end());
    return { samples[samples.size() / 2], samples[samples.size() * 9 / 10] };
}

// A run whose operation returns false adds no sample; if every run fails, the figures are -1 and
// -1.
template <typename Operation>
Figures timeEach (int runs, Operation operation)
{
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i)
    {
        const auto begin = Clock::now();
        if (! operation (i))
            continue;
        samples.push_back (std::chrono::duration<double, std::micro> (Clock::now() - begin).count());
    }
    return samples.empty() ? Figures { -1, -1 } : figuresOf (samples);
}

// True once an exchange with HID number 0 comes back whole.
bool exchange (int index)
{
    std::array<uint8_t, 64> payload {};
    // The index goes in bytes 1 and 63 (e.g. 300 gives 44 and 1), so an answer left over from an
    // earlier exchange does not match this payload.
    payload[0] = 0xF0;
    payload[1] = (uint8_t) index;
    payload[63] = (uint8_t) (index >> 8);
    // Taken before the write, so an input message that arrives before pumping starts still counts.
    const int expected = inputsSeen + 1;
    if (HID_Write (0, payload.data(), 64) != 1 || ! pumpUntilInputs (expected))
        return false;
    std::array<uint8_t, 64> answer {};
    int length = 0;
    // A whole answer fills all 64 bytes and equals the payload exactly.
    HID_Input (0, answer.data(), &length);
    return length == 64 && answer == payload;
}

void benchExchange (const std::string& root, HWND client)
{
    EchoModel echo;
    qrv150sim::VirtualDevice controller (root, qrv150sim::controllerIdentity (0), &echo);
    controller.plug();
    // Initialize, then set the callback window, then start; the teardown below runs in the reverse
    // order.
    HID_Initialize (nullptr);
    HID_SetCallback (client, inputMessage, WM_USER + 2, WM_USER + 1);
    HID_Start();
    // Until the reader is connected, answers can be missed.
    for (int i = 0; i < 100 && ! exchange (i); ++i)
        ;
    // The timed runs reuse indices 0 to 1999, after a warm-up of at most 100 tries that stops at
    // its first success.
    const int runs = 2000;
    const Figures figures = timeEach (runs, exchange);
    std::printf ("exchange (write, input message, HID_Input): median %.1f us, p90 %.1f us over %d\n",
                 figures.median, figures.p90, runs);
    HID_Stop();
    HID_SetCallback (nullptr, 0, 0, 0);
    HID_Finalize();
}

void benchRescan (const std::string& root, int controllers)
{
    // The controllers stay plugged until the function returns, after HID_Finalize.
    std::vector<std::unique_ptr<qrv150sim::VirtualDevice>> devices;
    for (int i = 0; i < controllers; ++i)
    {
        devices.push_back (std::make_unique<qrv150sim::VirtualDevice> (root, qrv150sim::controllerIdentity (i)));
        devices.back()->plug();
    }
    HID_Initialize (nullptr);
    const int runs = controllers >= 64 ? 30 : 100;
    // Measured before HID_Start; a run counts only when it sees exactly the plugged number.
    const Figures rebuild = timeEach (runs, [&] (int) { return HID_GetDeviceCount() == controllers; });
    HID_Start();
    // Room for 128 HID numbers, twice the largest count tried.
    std::array<int, 128> list {};
    const Figures merge = timeEach (runs, [&] (int) { return HID_EnumHIDno (list.data()) == controllers; });
    std::printf ("rescan with %2d controllers: full rebuild median %.0f us (p90 %.0f), merge median %.0f us (p90 %.0f)\n",
                 controllers, rebuild.median, rebuild.p90, merge.median, merge.p90);
    HID_Finalize();
}
} // namespace

int main (int argc, char** argv)
{
    const char* const usage =
        "hidaccess_bench\n"
        "  Times the library against virtual controllers: one exchange (HID_Write, the answer\n"
        "  as the input message, HID_Input), and a rescan with 1, 8 and 64 controllers.\n";
    if (printUsageIfAsked (argc, argv, usage))
        return 0;
    // Any argument other than a help request is refused with exit code 2.
    if (argc > 1)
    {
        std::fprintf (stderr, "hidaccess_bench takes no arguments\n%s", usage);
        return 2;
    }

    qrv150sim::TempRoot root;
    HWND client = makeClientWindow();
    benchExchange (root.path(), client);
    for (int controllers : { 1, 8, 64 })
    {
        // Each count gets a root of its own, so only its controllers are present and the
        // exact-count checks in benchRescan can pass.
        qrv150sim::TempRoot rescanRoot;
        benchRescan (rescanRoot.path(), controllers);
    }
    DestroyWindow (client);
    return 0;
}
