// A controller unplugged and plugged back during the transfer, on the real program,
// library, winport and virtual controller. When the plug comes back before a rescan
// notices the unplug, the library replaces the reader whose reads ended, and an input
// message of the old reader may still wait on the message thread: device-change
// messages are handled before posted ones. The run may then end as a removal (0xE37)
// or a lost reply (0xE36), or go on; it never ends on a reply the controller did not
// send (0xE41).

#include "support/StateText.h"
#include "support/UpdateBench.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>

using namespace qrv150sim;
using namespace std::chrono_literals;

namespace
{
struct Replug
{
    int pauseMs;             // between the unplug and the plug
    bool messageThreadBusy;  // the message thread is busy from before the unplug until after the plug
};

// Commands into the first block at which the controller is unplugged, one run each.
constexpr std::array<size_t, 2> moments { 5, 700 };

UpdateBench::Setup replugSetup()
{
    UpdateBench::Setup setup;
    setup.controller.versionCode = 0x20231120;
    setup.controller.busyPolls = 0;
    setup.replyTimeoutMs = 1500;   // a lost reply ends the run soon
    return setup;
}

// Keeps the message thread inside one call until released, as a long repaint would.
class MessageThreadHold
{
public:
    MessageThreadHold()
    {
        std::promise<void> entered;
        auto inside = entered.get_future();
        juce::MessageManager::callAsync ([&entered, release = released.get_future().share()]
        {
            entered.set_value();
            release.wait();
        });
        inside.wait();
    }

    ~MessageThreadHold() { released.set_value(); }

private:
    std::promise<void> released;
};

// The library's reader has stored the reply to the last command the controller got.
bool readerHoldsTheLastReply (const UpdateModel& model)
{
    const auto commands = model.commands();
    if (commands.empty())
        return false;
    std::array<uint8_t, QRV150HID_PAYLOAD_SIZE> latest {};
    int length = 0;
    HID_Input (0, latest.data(), &length);
    return length == QRV150HID_PAYLOAD_SIZE && latest[0] == commands.back().target && latest[1] == update::replyAck;
}

template <typename Condition>
bool waitUntil (Condition&& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (1ms);
    }
    return true;
}

// One run: unplugs the controller `moment` commands into the first block and plugs
// it back after the pause; returns the state once the run has ended or has written
// the first block (it went on).
UpdateState replugDuringTheTransfer (const Replug& replug, size_t moment)
{
    UpdateBench bench (replugSetup());
    EXPECT_TRUE (bench.reachReady());
    bench.host.clickOk();
    EXPECT_TRUE (bench.host.waitForState (stateTransferBlock));
    EXPECT_TRUE (bench.model.waitForCommands (bench.model.commandCount() + moment, 10s));

    {
        std::unique_ptr<MessageThreadHold> hold;
        if (replug.messageThreadBusy)
        {
            hold = std::make_unique<MessageThreadHold>();
            // The worker's command in flight is answered: the reply is in the library, and
            // its input message waits for the message thread.
            std::this_thread::sleep_for (50ms);
            EXPECT_TRUE (waitUntil ([&] { return readerHoldsTheLastReply (bench.model); }, 5s));
        }
        bench.controller.unplug();
        std::this_thread::sleep_for (std::chrono::milliseconds (replug.pauseMs));
        EXPECT_TRUE (bench.controller.plug());
        if (hold != nullptr)
            std::this_thread::sleep_for (200ms);   // the change messages are queued, the old reader has ended
    }

    EXPECT_TRUE (bench.host.messageThread->waitFor ([&]
    {
        return ! bench.host.component->isThreadRunning() || bench.model.blocksWritten() > 0;
    }, 30s));
    EXPECT_TRUE (bench.model.violations().empty()) << bench.model.violations().front();
    return bench.state();
}

juce::String outcomeOf (UpdateState state)
{
    return isTransferState (state) ? juce::String ("went on") : hexId (state);
}
} // namespace

class QuickReplug : public testing::TestWithParam<Replug> {};

TEST_P (QuickReplug, NeverEndsOnAReplyTheControllerDidNotSend)
{
    const Replug replug = GetParam();
    for (const size_t moment : moments)
    {
        const UpdateState state = replugDuringTheTransfer (replug, moment);
        std::printf ("replug after %zu commands, pause %d ms%s: %s\n", moment, replug.pauseMs,
                     replug.messageThreadBusy ? ", message thread busy" : "", outcomeOf (state).toRawUTF8());
        EXPECT_NE (hexId (state), hexId (errorUnexpected)) << "after " << moment << " commands";
        EXPECT_TRUE (state == errorDeviceRemoved || state == errorNoReply || isTransferState (state)) << hexId (state);
    }
}

INSTANTIATE_TEST_SUITE_P (DuringTheTransfer, QuickReplug,
    testing::Values (Replug { 0, false }, Replug { 20, false }, Replug { 80, false }, Replug { 150, false },
                     Replug { 300, false }, Replug { 0, true }, Replug { 20, true }, Replug { 80, true },
                     Replug { 150, true }, Replug { 300, true }),
    [] (const auto& info)
    {
        return "pause" + std::to_string (info.param.pauseMs) + "ms" + (info.param.messageThreadBusy ? "_busyMessageThread" : "");
    });
