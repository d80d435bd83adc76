#pragma once

// Runs the framework's queued messages on the calling thread, which must be the message
// thread (the thread that holds the juce::ScopedJuceInitialiser_GUI). Posted clicks,
// async calls and timer callbacks are delivered this way in single-threaded GUI tests.

#include <juce_events/juce_events.h>

#include <memory>

namespace juce
{
// The framework's own step of its dispatch loop: handles pending messages, or waits
// (at most a few seconds) for one when returnIfNoPendingMessages is false.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// Dispatches messages until condition() holds; false when timeoutMs passes first.
template <typename Condition>
bool dispatchMessagesUntil (Condition&& condition, int timeoutMs = 10000)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return false;

        juce::dispatchNextMessageOnSystemQueue (false);
    }

    return true;
}

// Delivers every message posted so far: a marker posted now is handled after them all.
inline bool dispatchQueuedMessages()
{
    auto markerHandled = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([markerHandled] { *markerHandled = true; });
    return dispatchMessagesUntil ([&markerHandled] { return *markerHandled; });
}
