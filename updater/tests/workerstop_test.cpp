// Every way the message thread stops the worker in the middle of a block's transfer
// ends it by itself, at once, with the real reply time-out, and lets no further data
// out: also when the stop is slow between releasing the worker's reply wait and
// waiting for the worker to end. With the exit flag set only after the release, that is
// when a worker released by Close or by the window's destruction would pass its exit
// test, post the next piece and wait a whole reply time-out for an answer that the
// blocked message thread cannot deliver. (After a removal transact sends nothing
// anyway; that path is here because it stops the worker the same way.)

#include "support/StateText.h"
#include "support/UpdateBench.h"

#include "UpdateProtocol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

using namespace qrv150sim;
using namespace std::chrono_literals;

namespace
{
enum class StopPath
{
    destructor,   // a quit the system asked for: the window and its content go
    closeButton,  // Close or Cancel: the abort, then shutDownAndQuit
    removal       // the controller unplugged
};

struct StopCase
{
    const char* name;
    StopPath path;
};

constexpr auto widenedRelease = 20ms;

// What the worker sent: every command but the abort that Close sends.
size_t workerCommands (const UpdateModel& model)
{
    return model.commandCount() - model.abortCount();
}

void stopWorker (UpdateBench& bench, StopPath path)
{
    auto& host = bench.host;

    switch (path)
    {
        case StopPath::destructor:
            host.call ([&] { delete host.component; host.component = nullptr; });
            break;

        case StopPath::closeButton:
            host.clickCancel();
            break;

        case StopPath::removal:
            bench.controller.unplug();
            ASSERT_TRUE (host.waitForWorkerEnd (5s));
            break;
    }
}
} // namespace

class WorkerStop : public testing::TestWithParam<StopCase> {};

TEST_P (WorkerStop, DuringTheTransferEndsTheWorkerAtOnceAndLetsNothingMoreOut)
{
    std::mt19937 random (0x5709u + (unsigned) GetParam().path);

    for (int round = 0; round < 3; ++round)
    {
        UpdateBench::Setup setup;
        setup.controller.versionCode = 0x20231120;
        setup.controller.busyPolls = 0;
        UpdateBench bench (setup);

        ASSERT_TRUE (bench.reachReady()) << hexId (bench.state());
        bench.host.clickOk();
        ASSERT_TRUE (bench.host.waitForState (stateTransferBlock));

        const auto into = 1 + random() % 2000;
        SCOPED_TRACE (testing::Message() << "round " << round << ", stopped after " << into << " pieces");
        ASSERT_TRUE (bench.model.waitForCommands (bench.model.commandCount() + into, 10s));

        std::atomic<size_t> sentAtRelease { 0 };
        bench.host.call ([&]
        {
            bench.host.component->afterWorkerReleased = [&]
            {
                sentAtRelease = workerCommands (bench.model);
                std::this_thread::sleep_for (widenedRelease);
            };
        });
        const auto start = std::chrono::steady_clock::now();

        stopWorker (bench, GetParam().path);

        EXPECT_LT (std::chrono::steady_clock::now() - start, 1500ms) << "the worker did not end by itself";
        if (bench.host.component != nullptr)
        {
            EXPECT_FALSE (bench.host.component->isThreadRunning());
            // The component's destruction stops the worker again, after the controller has gone.
            bench.host.call ([&] { bench.host.component->afterWorkerReleased = nullptr; });
        }

        // The piece in flight when the worker was released may still arrive, nothing after it.
        std::this_thread::sleep_for (200ms);
        EXPECT_LE (workerCommands (bench.model), sentAtRelease + 1);
    }
}

INSTANTIATE_TEST_SUITE_P (UpdateRun, WorkerStop,
    testing::Values (StopCase { "destructor", StopPath::destructor },
                     StopCase { "closeButton", StopPath::closeButton },
                     StopCase { "removal", StopPath::removal }),
    [] (const auto& info) { return std::string (info.param.name); });
