#pragma once

#include <juce_events/juce_events.h>

#include <atomic>

// The progress bar reads a plain double on the message thread, while the worker writes
// the progress on its own thread. This timer copies the worker's atomic value into the
// bar's double on the message thread, so the bar follows the progress by itself and no
// thread reads what another writes without synchronisation.
class ProgressMirror : private juce::Timer
{
public:
    ProgressMirror (const std::atomic<double>& source, double& target)
        : source (source), target (target) {}

    ~ProgressMirror() override { stopTimer(); }

    // Follows the source while the bar is shown; a hidden bar needs no copies.
    void follow (bool shouldFollow)
    {
        if (shouldFollow)
        {
            timerCallback();
            if (! isTimerRunning())
                startTimer (intervalMs);
        }
        else
        {
            stopTimer();
        }
    }

    bool isFollowing() const { return isTimerRunning(); }

private:
    static constexpr int intervalMs = 30;   // about the bar's own refresh rate

    void timerCallback() override { target = source.load (std::memory_order_relaxed); }

    const std::atomic<double>& source;
    double& target;
};
