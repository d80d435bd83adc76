// Input that another call has read into the X library's queue, on a real window of a
// private Xvfb and the framework's own message loop: with the window's watch it reaches
// the window at once; the test makes sure nothing else arrives that could carry it in.
//
// The fixture reproduces what a paused or busy machine makes happen now and then: a
// click or a key reaches the program's socket while its message thread is busy, and a
// read of the connection there (the framework checks for finished paints at every
// frame) moves it into the library's queue. The socket is then empty, so poll() does not
// wake the loop for it.

#include <gtest/gtest.h>

#include "support/QueuedXInput.h"

#include "support/MessageThread.h"
#include "support/PrivateDisplay.h"
#include "x11/XEventQueueWatch.h"

#include <chrono>
#include <memory>
#include <thread>

namespace
{
using namespace std::chrono_literals;
using namespace queuedxinput;

class XEventQueueWatchTest : public ::testing::TestWithParam<Input>
{
protected:
    void SetUp() override
    {
        if (! PrivateDisplay::started())
            GTEST_SKIP() << "no Xvfb to show windows on";

        thread = std::make_unique<MessageThread>();
        thread->call ([this]
        {
            recorder = std::make_unique<InputRecorder>();
            recorder->addToDesktop (0);
            recorder->setVisible (true);
            recorder->grabKeyboardFocus();
        });

        // Mapped, painted, and every event of its making handled.
        ASSERT_TRUE (thread->waitFor ([this] { return recorder->isShowing() && recorder->hasKeyboardFocus (false); }));
        std::this_thread::sleep_for (300ms);
        thread->settle();
    }

    void TearDown() override
    {
        if (thread == nullptr)
            return;

        thread->call ([this]
        {
            watch.reset();
            recorder.reset();
        });
        thread.reset();
    }

    void watchTheQueue()
    {
        thread->call ([this] { watch = std::make_unique<XEventQueueWatch>(); });
        ASSERT_TRUE (watch->isWatching());
        thread->settle();
    }

    // Sends the input while the message thread is busy and has that thread read it into
    // the library's queue; the loop then goes back to its poll().
    void pullInputIntoTheQueue (Input input)
    {
        thread->call ([&]
        {
            ASSERT_TRUE (sendFromAnotherClient (windowOf (*recorder), input));
            ASSERT_TRUE (readIntoTheQueue (frameworksDisplay(), input)) << "the input never reached the window's connection";
            ASSERT_EQ (unreadBytes (frameworksDisplay()), 0) << "the socket still has data, which would wake the loop";
        });
        ASSERT_FALSE (HasFatalFailure());
    }

    bool received (Input input, std::chrono::milliseconds within)
    {
        return thread->waitFor ([this, input] { return recorder->completed (input) == 1; }, within);
    }

    std::unique_ptr<MessageThread> thread;
    std::unique_ptr<InputRecorder> recorder;
    std::unique_ptr<XEventQueueWatch> watch;
};

TEST_P (XEventQueueWatchTest, InputReadIntoTheQueueReachesTheWindowWithoutAnotherEvent)
{
    watchTheQueue();
    pullInputIntoTheQueue (GetParam());
    EXPECT_TRUE (received (GetParam(), 2s)) << "the input waits in the X library's queue";
}

TEST_P (XEventQueueWatchTest, AWatchMadeAgainAfterTheFirstStillHandsInputOver)
{
    watchTheQueue();
    thread->call ([this] { watch.reset(); });
    watchTheQueue();

    pullInputIntoTheQueue (GetParam());
    EXPECT_TRUE (received (GetParam(), 2s));
}

TEST_P (XEventQueueWatchTest, ASecondWatchAtTheSameTimeStandsAsideAndLeavesTheFirstWorking)
{
    watchTheQueue();
    thread->call ([]
    {
        XEventQueueWatch second;
        EXPECT_FALSE (second.isWatching());
    });

    pullInputIntoTheQueue (GetParam());
    EXPECT_TRUE (received (GetParam(), 2s));
}

INSTANTIATE_TEST_SUITE_P (Inputs, XEventQueueWatchTest, ::testing::Values (Input::click, Input::returnKey),
                          [] (const auto& info) { return info.param == Input::click ? "click" : "returnKey"; });
} // namespace
