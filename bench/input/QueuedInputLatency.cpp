// How long a click or a Return press takes to reach a window of the framework, on a
// private Xvfb, by the two roads it can come: it arrives at the window's socket while
// the message loop sleeps (the loop's own poll() wakes it), or another call of the busy
// message thread reads it into the X library's queue first (the window's queue watch
// wakes the loop). Side by side in one run: median, 90th percentile and maximum, from
// the moment the input is at the window (the sender's sync returned, or the busy
// callback ends) to its handler. Then, without the watch, how many of a few queued
// inputs are still waiting a second later.
//
//   queued_input_latency [rounds]      (default 100 per road and input)

#include "support/QueuedXInput.h"

#include "../BenchUsage.h"
#include "support/MessageThread.h"
#include "support/XvfbDisplay.h"
#include "x11/XEventQueueWatch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using namespace queuedxinput;
using namespace std::chrono_literals;

const char* const usage =
    "usage: queued_input_latency [rounds]\n"
    "  rounds  inputs per road and kind of input (default 100)\n";

struct Bench
{
    MessageThread thread;
    std::unique_ptr<InputRecorder> recorder;
    std::unique_ptr<XEventQueueWatch> watch;

    Bench()
    {
        thread.call ([this]
        {
            recorder = std::make_unique<InputRecorder>();
            recorder->addToDesktop (0);
            recorder->setVisible (true);
            recorder->grabKeyboardFocus();
            watch = std::make_unique<XEventQueueWatch>();
        });
        thread.waitFor ([this] { return recorder->isShowing() && recorder->hasKeyboardFocus (false); });
        std::this_thread::sleep_for (300ms);
        thread.settle();
    }

    ~Bench()
    {
        thread.call ([this]
        {
            watch.reset();
            recorder.reset();
        });
    }

    // Waits for input number `count` to be handled; its time, or none after `limit`.
    bool handled (Input input, int count, std::chrono::milliseconds limit)
    {
        const auto deadline = Clock::now() + limit;
        while (recorder->completed (input) < count)
        {
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    Clock::time_point lastInput() const { return Clock::time_point (Clock::duration (recorder->lastInput.load())); }

    // Microseconds from the input's arrival at the window's socket to its handler.
    double throughTheSocket (Input input)
    {
        const auto count = recorder->completed (input) + 1;
        sendFromAnotherClient (windowOf (*recorder), input);
        const auto sent = Clock::now();
        return handled (input, count, 5s) ? std::chrono::duration<double, std::micro> (lastInput() - sent).count() : -1;
    }

    // Microseconds from the end of the callback that read the input into the queue to its
    // handler; -1 when it is not handled within the limit.
    double throughTheQueue (Input input, std::chrono::milliseconds limit = 5s)
    {
        const auto count = recorder->completed (input) + 1;
        const auto released = thread.call ([&]
        {
            sendFromAnotherClient (windowOf (*recorder), input);
            readIntoTheQueue (frameworksDisplay(), input);
            return Clock::now();
        });
        return handled (input, count, limit) ? std::chrono::duration<double, std::micro> (lastInput() - released).count() : -1;
    }
};

void report (const char* road, const char* input, std::vector<double> times)
{
    std::sort (times.begin(), times.end());
    const auto lost = std::count (times.begin(), times.end(), -1.0);
    times.erase (times.begin(), times.begin() + lost);
    if (times.empty())
    {
        std::printf ("  %-26s %-7s all %zu lost\n", road, input, (size_t) lost);
        return;
    }
    std::printf ("  %-26s %-7s median %7.0f us   p90 %7.0f us   max %7.0f us   (%zu, %ld lost)\n", road, input,
                 times[times.size() / 2], times[times.size() * 9 / 10], times.back(), times.size(), (long) lost);
}
} // namespace

int main (int argc, char** argv)
{
    if (printUsageIfAsked (argc, argv, usage))
        return 0;
    const int rounds = countArgument (argc, argv, 100, 1, usage);

    XvfbDisplay display;
    if (! display.started())
    {
        std::fprintf (stderr, "queued_input_latency: Xvfb did not start\n");
        return 1;
    }
    ignoreXProtocolErrors();

    Bench bench;
    std::printf ("from arrival at the window to its handler, %d of each:\n", rounds);

    for (const auto input : { Input::click, Input::returnKey })
    {
        const auto* name = input == Input::click ? "click" : "Return";
        std::vector<double> socket, queue;

        for (int i = 0; i < rounds; ++i)
        {
            socket.push_back (bench.throughTheSocket (input));
            queue.push_back (bench.throughTheQueue (input));
        }

        report ("socket readable (poll)", name, socket);
        report ("read into the queue", name, queue);
    }

    // Without the watch: a second later, still in the queue. Each is handed over when the
    // watch comes back, which empties the queue at its start.
    constexpr int unwatched = 5;
    int waiting = 0;

    for (int i = 0; i < unwatched; ++i)
    {
        bench.thread.call ([&] { bench.watch.reset(); });
        const auto count = bench.recorder->completed (Input::click) + 1;
        waiting += bench.throughTheQueue (Input::click, 1s) < 0 ? 1 : 0;
        bench.thread.call ([&] { bench.watch = std::make_unique<XEventQueueWatch>(); });
        bench.handled (Input::click, count, 5s);
    }

    std::printf ("without the watch: %d of %d clicks read into the queue still waiting after 1 s\n", waiting, unwatched);
    return 0;
}
