#pragma once

// A framework message thread for tests: a thread that initialises the framework,
// becomes its message thread and runs its dispatch loop, as the program's main thread
// does. call() runs a function there and waits for its result.

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <future>
#include <thread>
#include <type_traits>

class MessageThread
{
public:
    MessageThread()
    {
        std::promise<void> ready;
        auto started = ready.get_future();
        thread = std::thread ([this, &ready] { run (ready); });
        started.wait();
    }

    ~MessageThread()
    {
        // The framework's queue may be torn down only once this thread has left its
        // posting code, which the loop's end alone doesn't tell.
        call ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
        mayShutDown.set_value();
        thread.join();
    }

    // Runs function on the message thread and returns its result.
    template <typename Function>
    auto call (Function&& function) -> std::invoke_result_t<Function>
    {
        using Result = std::invoke_result_t<Function>;
        std::promise<Result> promise;
        auto result = promise.get_future();
        juce::MessageManager::callAsync ([&]
        {
            if constexpr (std::is_void_v<Result>)
            {
                function();
                promise.set_value();
            }
            else
            {
                promise.set_value (function());
            }
        });
        return result.get();
    }

    // Polls condition on the message thread until it holds or the time-out passes.
    template <typename Condition>
    bool waitFor (Condition&& condition, std::chrono::milliseconds timeout = std::chrono::seconds (10))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (! call ([&] { return static_cast<bool> (condition()); }))
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return true;
    }

    // Lets everything already queued for the message thread run.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            call ([] {});
    }

private:
    void run (std::promise<void>& ready)
    {
        juce::ScopedJuceInitialiser_GUI framework;
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        ready.set_value();
        juce::MessageManager::getInstance()->runDispatchLoop();
        mayShutDown.get_future().wait();
    }

    std::promise<void> mayShutDown;
    std::thread thread;
};
