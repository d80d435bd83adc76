// What the buttons and the device events do at each point of a run, on the real
// component, library, winport and virtual controller.

#include "support/StateText.h"
#include "support/UpdateBench.h"

#include "HidCtrl.h"
#include "HidUtil.h"
#include "TxtLoader.h"

#include "../../winport/tests/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace qrv150sim;
using namespace std::chrono_literals;

namespace
{
UpdateBench::Setup withController (bool plugged = true)
{
    UpdateBench::Setup setup;
    setup.controller.versionCode = 0x20231120;
    setup.controller.busyPolls = 0;
    setup.plugController = plugged;
    return setup;
}

template <typename Action>
std::chrono::milliseconds timeOf (Action&& action)
{
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start);
}

// Waits a little for commands that may still be on their way to the controller.
size_t settledCommandCount (const UpdateModel& model)
{
    std::this_thread::sleep_for (200ms);
    return model.commandCount();
}
} // namespace

TEST (LanguageScreen, CancelQuitsAndSendsNothing)
{
    UpdateBench bench (withController());
    bench.host.clickCancel();

    EXPECT_EQ (hexId (bench.state()), hexId (stateInitial));
    EXPECT_FALSE (bench.host.component->isThreadRunning());
    EXPECT_EQ (settledCommandCount (bench.model), 0u);
}

TEST (LanguageScreen, OkWithoutUpdateFileShowsTheFileErrorAndSendsNothing)
{
    UpdateBench bench (withController());
    ASSERT_TRUE (bench.updateFile.deleteFile());

    bench.host.clickOk();

    EXPECT_EQ (hexId (bench.state()), hexId (errorNoUpdateFile));
    EXPECT_FALSE (bench.host.component->isThreadRunning());
    EXPECT_EQ (settledCommandCount (bench.model), 0u);
}

TEST (LanguageScreen, OkWithoutControllerIsNotConnected)
{
    UpdateBench bench (withController (false));
    bench.host.clickOk();

    EXPECT_EQ (hexId (bench.state()), hexId (errorNotConnected));
    EXPECT_FALSE (bench.host.component->isThreadRunning());
}

// A removal before OK changes no state; OK then finds no controller.
TEST (LanguageScreen, RemovalChangesNothingUntilOk)
{
    UpdateBench bench (withController());
    bench.controller.unplug();
    ASSERT_TRUE (bench.host.messageThread->waitFor ([&] { return bench.host.component->hidCtrl->connected.load() == 0; }));
    EXPECT_EQ (hexId (bench.state()), hexId (stateInitial));

    bench.host.clickOk();
    EXPECT_EQ (hexId (bench.state()), hexId (errorNotConnected));
}

// The connect step reads the sections: a second OK meanwhile must not search the file
// again (here it would find none and overwrite the state with 0xE01).
TEST (LanguageScreen, SecondOkDuringTheConnectStepIsIgnored)
{
    UpdateBench bench (withController());
    bench.model.injectFault (UpdateFault::delayedReply (update::opHandshake, 1, 300ms));

    bench.host.clickOk();
    ASSERT_TRUE (bench.host.component->isThreadRunning());
    ASSERT_TRUE (bench.updateFile.deleteFile());
    bench.host.clickOk();

    ASSERT_TRUE (bench.host.waitForState (stateReady)) << hexId (bench.state());
    EXPECT_EQ (bench.host.component->fileReady, 8);
}

// Close where the abort can go out sends it at once and quits without waiting for a
// reply that only this thread could deliver.
TEST (CloseButton, OnTheFileErrorScreenSendsTheAbortAndQuitsAtOnce)
{
    UpdateBench bench (withController());
    ASSERT_TRUE (bench.updateFile.deleteFile());
    bench.host.clickOk();
    ASSERT_EQ (hexId (bench.state()), hexId (errorNoUpdateFile));

    const auto took = timeOf ([&] { bench.host.clickCancel(); });

    EXPECT_LT (took.count(), 2000);
    ASSERT_TRUE (bench.model.waitForCommands (1, 5s));
    const auto commands = bench.model.commands();
    ASSERT_EQ (commands.size(), 1u);
    EXPECT_EQ (commands[0].target, 0xF0);
    EXPECT_EQ (commands[0].op, update::opAbort);
}

TEST (CloseButton, WithoutControllerQuitsAtOnce)
{
    UpdateBench bench (withController (false));
    bench.host.clickOk();
    ASSERT_EQ (hexId (bench.state()), hexId (errorNotConnected));

    EXPECT_LT (timeOf ([&] { bench.host.clickCancel(); }).count(), 2000);
}

TEST (CloseButton, OnTheVersionScreenAbortsAndStopsTheWorker)
{
    UpdateBench bench (withController());
    ASSERT_TRUE (bench.reachReady());

    EXPECT_LT (timeOf ([&] { bench.host.clickCancel(); }).count(), 2000);
    EXPECT_FALSE (bench.host.component->isThreadRunning());

    for (int i = 0; i < 200 && bench.model.abortCount() == 0; ++i)
        std::this_thread::sleep_for (5ms);
    EXPECT_EQ (bench.model.abortCount(), 1u);
    EXPECT_EQ (bench.model.commandCount (update::opErase), 0u);
}

// On an error screen that the worker reached, Close sends nothing.
TEST (CloseButton, AfterTheWorkersErrorSendsNothing)
{
    UpdateBench bench (withController());
    bench.model.injectFault (UpdateFault::errorStatus (update::opHandshake, 1, 1));
    bench.host.clickOk();
    ASSERT_TRUE (bench.host.waitForWorkerEnd());
    ASSERT_EQ (hexId (bench.state()), hexId (errorDeviceCode1));

    const auto before = settledCommandCount (bench.model);
    EXPECT_LT (timeOf ([&] { bench.host.clickCancel(); }).count(), 2000);
    EXPECT_EQ (settledCommandCount (bench.model), before);
}

TEST (StartButton, EntersTheEraseAndASecondClickChangesNothing)
{
    UpdateBench bench (withController());
    bench.model.injectFault (UpdateFault::delayedReply (update::opErase, 1, 500ms));
    ASSERT_TRUE (bench.reachReady());

    bench.host.clickOk();
    EXPECT_TRUE (bench.host.component->userStarted);
    EXPECT_EQ (hexId (bench.state()), hexId (stateErase));

    bench.host.clickOk();
    EXPECT_TRUE (bench.host.component->isThreadRunning());
    ASSERT_TRUE (bench.host.waitForWorkerEnd (60s));
    EXPECT_EQ (hexId (bench.state()), hexId (stateCompleted));
    EXPECT_EQ (bench.model.commandCount (update::opErase), 1u);
}

// Start shows the erase screen (no text, Start and Close still there) for as long as
// the controller leaves the erase unanswered, not the version screen.
TEST (StartButton, ShowsTheEraseScreenWhileTheEraseIsUnanswered)
{
    UpdateBench bench (withController());
    bench.model.injectFault (UpdateFault::noReply (update::opErase, 1));
    ASSERT_TRUE (bench.reachReady());

    bench.host.clickOk();
    ASSERT_TRUE (bench.model.waitForCommands (3, 5s));
    ASSERT_TRUE (bench.host.messageThread->waitFor ([&] { return bench.host.component->shownInputs.state == stateErase; }, 2s))
        << "still showing " << hexId (bench.host.component->shownInputs.state);

    bench.host.call ([&]
    {
        const auto& c = *bench.host.component;
        EXPECT_EQ (hexId (c.state), hexId (stateErase)) << "the erase is still unanswered";
        EXPECT_EQ (c.glyphs.getNumGlyphs(), 0);
        EXPECT_TRUE (c.okButton->isVisible());
        EXPECT_EQ (c.okButton->getButtonText(), "Start");
        EXPECT_TRUE (c.cancelButton->isVisible());
        EXPECT_EQ (c.cancelButton->getButtonText(), "Close");
    });
}

// A removal during the transfer shows 0xE37 once the worker is stopped; Close then
// quits at once without an abort.
TEST (Removal, DuringTheTransferStopsTheWorkerOnItsErrorScreen)
{
    UpdateBench bench (withController());
    ASSERT_TRUE (bench.reachReady());
    bench.host.clickOk();
    ASSERT_TRUE (bench.host.waitForState (stateTransferBlock));
    ASSERT_TRUE (bench.model.waitForCommands (bench.model.commandCount() + 100, 5s));

    bench.controller.unplug();
    ASSERT_TRUE (bench.host.waitForWorkerEnd (10s));
    EXPECT_EQ (hexId (bench.state()), hexId (errorDeviceRemoved));

    EXPECT_LT (timeOf ([&] { bench.host.clickCancel(); }).count(), 2000);
    EXPECT_EQ (bench.model.abortCount(), 0u);
}

// On an error screen the run is over, whether the worker reached it or never
// started: a removal changes nothing there.
struct FinalScreenCase
{
    const char* name;
    bool workerStarts;
    UpdateState reached;
};

class RemovalOnAnErrorScreen : public testing::TestWithParam<FinalScreenCase> {};

TEST_P (RemovalOnAnErrorScreen, ChangesNothing)
{
    const auto& c = GetParam();
    UpdateBench bench (withController());
    if (c.workerStarts)
        bench.model.injectFault (UpdateFault::errorStatus (update::opHandshake, 1, 1));
    else
        ASSERT_TRUE (bench.updateFile.deleteFile());

    bench.host.clickOk();
    ASSERT_TRUE (bench.host.waitForWorkerEnd());
    ASSERT_TRUE (bench.host.messageThread->waitFor ([&] { return bench.host.component->shownInputs.state == c.reached; }));

    bench.controller.unplug();
    ASSERT_TRUE (bench.host.messageThread->waitFor ([&] { return bench.host.component->hidCtrl->connected.load() == 0; }));
    bench.host.messageThread->settle();
    EXPECT_EQ (hexId (bench.state()), hexId (c.reached));
    EXPECT_EQ (hexId (bench.host.component->shownInputs.state), hexId (c.reached));
}

INSTANTIATE_TEST_SUITE_P (Removal, RemovalOnAnErrorScreen, testing::Values (
    FinalScreenCase { "reachedByTheWorker", true, errorDeviceCode1 },
    FinalScreenCase { "beforeTheWorker", false, errorNoUpdateFile }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (Removal, OnTheVersionScreenEndsTheRun)
{
    UpdateBench bench (withController());
    ASSERT_TRUE (bench.reachReady());

    bench.controller.unplug();
    ASSERT_TRUE (bench.host.waitForState (errorDeviceRemoved));
    ASSERT_TRUE (bench.host.waitForWorkerEnd (10s));
    EXPECT_EQ (bench.model.commandCount (update::opErase), 0u);
}

// The destructor reached without the buttons (a quit the system asked for) stops the
// worker before the link and the fields it uses go.
TEST (Shutdown, DestroyingTheComponentDuringTheTransferStopsTheWorkerFirst)
{
    auto bench = std::make_unique<UpdateBench> (withController());
    ASSERT_TRUE (bench->reachReady());
    bench->host.clickOk();
    ASSERT_TRUE (bench->host.waitForState (stateTransferBlock));

    const auto took = timeOf ([&] { bench->host.call ([&] { delete bench->host.component; bench->host.component = nullptr; }); });
    EXPECT_LT (took.count(), 6000);

    const auto sent = settledCommandCount (bench->model);
    EXPECT_EQ (settledCommandCount (bench->model), sent);
    bench.reset();
}

TEST (InputReport, EmptyPayloadChangesNothingAndAFullOneReplacesTheReply)
{
    UpdateBench bench (withController (false));

    bench.host.call ([&]
    {
        auto* c = bench.host.component;
        std::memset (c->replyBuffer, 0x11, sizeof (c->replyBuffer));
        c->hidCtrl->payloadLength = 0;
        c->hidCtrl->payload[0] = 0x22;
        c->onInputReport (0);
    });
    EXPECT_EQ (bench.host.component->replyBuffer[0], 0x11);
    EXPECT_EQ (bench.host.component->hidCtrl->payload[0], 0x22);

    bench.host.call ([&]
    {
        auto* c = bench.host.component;
        std::memset (c->hidCtrl->payload, 0x33, sizeof (c->hidCtrl->payload));
        c->hidCtrl->payloadLength = 64;
        c->onInputReport (0);
    });
    const auto* c = bench.host.component;
    EXPECT_TRUE (std::all_of (std::begin (c->replyBuffer), std::end (c->replyBuffer), [] (auto b) { return b == 0x33; }));
    EXPECT_TRUE (std::all_of (std::begin (c->hidCtrl->payload), std::end (c->hidCtrl->payload), [] (auto b) { return b == 0; }));
    EXPECT_FALSE (c->replyEvent.wait (0)) << "no worker: nothing released";
}

namespace
{
// Start on the version screen of a controller that has stopped taking reports: the
// erase command is then held in its write for as long as the controller likes, as
// Windows allows.
void startWithTheEraseHeld (UpdateBench& bench)
{
    bench.controller.setTakingReports (false);
    bench.host.clickOk();
    ASSERT_TRUE (bench.host.waitForState (stateErase));
    std::this_thread::sleep_for (300ms);   // the worker posts the erase at once
    ASSERT_EQ (bench.model.commandCount(), 2u) << "handshake and version query only";
}

// A write waits for the controller to take it, as on Windows, only in winport's strict
// mode; it is read when the device is opened, so it is set before the bench starts.
class StalledController : public ::testing::Test
{
    ScopedEnvironment strictWrites { "WINPORT_STRICT", "1" };
};
} // namespace

// Unplugging the controller ends the held write and the run at once.
TEST_F (StalledController, UnplugEndsTheHangingWriteOnItsErrorScreen)
{
    UpdateBench bench (withController());
    ASSERT_TRUE (bench.reachReady());
    startWithTheEraseHeld (bench);

    bench.controller.unplug();
    ASSERT_TRUE (bench.host.waitForWorkerEnd (10s));
    EXPECT_EQ (hexId (bench.state()), hexId (errorDeviceRemoved));
}

// A write the controller never takes ends the run as a command it never answers does:
// on the no-reply screen after the reply time-out, since the worker only posts it.
TEST_F (StalledController, AWriteNeverTakenEndsTheRunByTheReplyTimeOut)
{
    auto setup = withController();
    setup.replyTimeoutMs = 1500;
    UpdateBench bench (setup);
    ASSERT_TRUE (bench.reachReady());
    startWithTheEraseHeld (bench);

    ASSERT_TRUE (bench.host.waitForWorkerEnd (std::chrono::milliseconds (setup.replyTimeoutMs) + 3s));
    EXPECT_EQ (hexId (bench.state()), hexId (errorNoReply));
}

// Close while the controller holds a write quits at once, and closing the link lets
// the held write go after the flush time instead of waiting for it; the abort queued
// behind it is dropped.
TEST_F (StalledController, CloseQuitsWhileAWriteHangs)
{
    UpdateBench bench (withController());
    ASSERT_TRUE (bench.reachReady());
    startWithTheEraseHeld (bench);

    EXPECT_LT (timeOf ([&] { bench.host.clickCancel(); }), 1000ms);
    EXPECT_FALSE (bench.host.component->isThreadRunning());

    const auto closing = timeOf ([&]
    {
        bench.host.call ([&] { delete bench.host.component; bench.host.component = nullptr; });
    });
    EXPECT_LT (closing, std::chrono::milliseconds (HidUtil::closeFlushMs) + 1500ms);

    // The held write is still pending: it completes once the controller takes reports.
    bench.controller.setTakingReports (true);
    EXPECT_TRUE (bench.model.waitForCommands (3, 5s));
    EXPECT_TRUE (bench.host.messageThread->waitFor ([] { return ReportSender::threadsAlive() == 0; }));
    EXPECT_EQ (bench.model.commandCount (update::opErase), 1u);
    EXPECT_EQ (bench.model.commandCount (update::opAbort), 0u);
}

// The program ends right after Close: closing the link gives what is queued the flush
// time to go out. A controller that takes reports again within it gets the held
// erase and then the abort queued behind it.
TEST_F (StalledController, AbortQueuedAtCloseGoesOutWithinTheFlush)
{
    UpdateBench bench (withController());
    ASSERT_TRUE (bench.reachReady());
    startWithTheEraseHeld (bench);
    bench.host.clickCancel();

    std::thread resume ([&]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (HidUtil::closeFlushMs / 5));
        bench.controller.setTakingReports (true);
    });
    bench.host.call ([&] { delete bench.host.component; bench.host.component = nullptr; });
    resume.join();

    EXPECT_TRUE (bench.model.waitForCommands (4, 5s));
    EXPECT_EQ (bench.model.commandCount (update::opErase), 1u);
    EXPECT_EQ (bench.model.abortCount(), 1u);
}
