// The fault matrix: every command the program awaits, answered wrongly in every way a
// controller can, ends the run in the error ID its failure table names, with nothing
// sent after the error but what the table allows, the worker ended, and no wait
// longer than one reply time-out.

#include "support/StateText.h"
#include "support/UpdateBench.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace qrv150sim;
using namespace std::chrono_literals;
using Kind = UpdateFault::Kind;

namespace
{
constexpr int shortTimeoutMs = 1500; // long enough for a loaded machine, short enough to wait for

// An awaited command, by its operation and which one of the run it is.
struct Awaited
{
    const char* name;
    uint8_t op;
    size_t occurrence;
};

// The first block of a run with different codes is 0x20000 bytes: 2114 full data
// commands, a count command, and a last data command.
constexpr Awaited awaitedCommands[] = {
    { "handshake", update::opHandshake, 1 },
    { "versionQuery", update::opQueryVersion, 1 },
    { "erase", update::opErase, 1 },
    { "beginBlock", update::opBeginBlock, 1 },
    { "firstData", update::opData, 1 },
    { "middleData", update::opData, 1000 },
    { "lastData", update::opData, 2115 },
    { "count", update::opLastPacketCount, 1 },
    { "checksum", update::opChecksum, 1 },
    { "poll", update::opPoll, 1 },
};

struct FaultCase
{
    std::string name;
    Awaited command;
    UpdateFault fault;
    UpdateState expected;
};

bool inConnectStep (uint8_t op) { return op == update::opHandshake || op == update::opQueryVersion; }
bool inTransfer (uint8_t op) { return op == update::opData || op == update::opLastPacketCount; }

// The error ID that a replyError code gives after the command.
UpdateState errorForCode (uint8_t op, uint8_t code)
{
    if (op == update::opHandshake && code >= 1 && code <= 4)
        return errorDeviceCode1 + (code == 1 ? 0 : code); // 0xE31, 0xE33, 0xE34, 0xE35
    if (op == update::opChecksum && code == 2)
        return errorDeviceCode2;
    if (op == update::opPoll && (code == 3 || code == 4))
        return code == 3 ? errorDeviceCode3 : errorDeviceCode4;
    return errorUnexpected;
}

std::vector<FaultCase> faultMatrix()
{
    std::vector<FaultCase> cases;

    for (const auto& c : awaitedCommands)
    {
        auto add = [&] (const std::string& kind, UpdateFault fault, UpdateState expected)
        {
            cases.push_back ({ std::string (c.name) + "_" + kind, c, fault, expected });
        };

        add ("noReply", UpdateFault::noReply (c.op, c.occurrence), errorNoReply);
        add ("wrongEcho", UpdateFault::wrongEcho (c.op, c.occurrence), errorUnexpected);

        for (uint8_t code = 1; code <= 5; ++code)
            add ("error" + std::to_string (code), UpdateFault::errorStatus (c.op, c.occurrence, code), errorForCode (c.op, code));

        // A status the command never gets as its success reply.
        const uint8_t other = c.op == update::opQueryVersion ? update::replyAck : update::replyVersion;
        add ("otherStatus", UpdateFault::otherStatus (c.op, c.occurrence, other), errorUnexpected);

        // Before Start a removal changes no state: the outstanding command times out.
        add ("unplug", UpdateFault::unplug (c.op, c.occurrence), inConnectStep (c.op) ? errorNoReply : errorDeviceRemoved);
    }

    return cases;
}

UpdateBench::Setup faultSetup()
{
    UpdateBench::Setup setup;
    setup.controller.versionCode = 0x20231120; // differs from the file's: all three sections
    setup.controller.busyPolls = 0;
    setup.replyTimeoutMs = shortTimeoutMs;
    return setup;
}

// Index in the log of the command the fault answered.
size_t indexOf (const std::vector<UpdateCommand>& commands, const Awaited& awaited)
{
    size_t seen = 0;
    for (size_t i = 0; i < commands.size(); ++i)
        if (commands[i].op == awaited.op && ++seen == awaited.occurrence)
            return i;
    return commands.size();
}
} // namespace

class FaultMatrix : public testing::TestWithParam<FaultCase> {};

TEST_P (FaultMatrix, EndsInItsErrorIdAndSendsNothingAfter)
{
    const auto& c = GetParam();
    UpdateBench bench (faultSetup());
    bench.model.injectFault (c.fault);

    bench.host.clickOk();

    if (! inConnectStep (c.command.op))
    {
        ASSERT_TRUE (bench.host.waitForState (stateReady)) << hexId (bench.state());
        bench.host.clickOk();
    }

    ASSERT_TRUE (bench.model.waitForCommands (1, 5s));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (bench.model.commandCount (c.command.op) < c.command.occurrence && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (1ms);
    ASSERT_GE (bench.model.commandCount (c.command.op), c.command.occurrence);

    // One reply time-out at most, and the removal's pause and stop, with room for a
    // loaded machine; a second full wait would not fit.
    const auto faulted = std::chrono::steady_clock::now();
    ASSERT_TRUE (bench.host.waitForWorkerEnd (20s));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - faulted);

    // After the error nothing goes out, except the rest of a block whose piece was
    // answered wrongly: its remaining data and count commands, and no checksum.
    const auto commands = bench.model.commands();
    const auto at = indexOf (commands, c.command);
    ASSERT_LT (at, commands.size());
    const bool restOfBlock = inTransfer (c.command.op) && c.expected == errorUnexpected;

    EXPECT_EQ (hexId (bench.state()), hexId (c.expected));
    EXPECT_EQ (bench.model.finishCount(), 0u);
    if (! restOfBlock)
    {
        EXPECT_LT (waited.count(), 2 * shortTimeoutMs + 3000);
    }

    for (size_t i = at + 1; i < commands.size(); ++i)
    {
        ASSERT_TRUE (restOfBlock) << "command " << i << " op " << (int) commands[i].op << " sent after the error";
        ASSERT_TRUE (inTransfer (commands[i].op)) << "command " << i << " op " << (int) commands[i].op;
    }

    if (restOfBlock)
    {
        EXPECT_EQ (commands.back().op, update::opData) << "the block's last piece is sent";
    }
}

INSTANTIATE_TEST_SUITE_P (UpdateRun, FaultMatrix, testing::ValuesIn (faultMatrix()),
    [] (const auto& info) { return info.param.name; });

//==============================================================================
// A controller that stays busy is polled every 100 ms without end; Close then ends
// the program with the abort command.
TEST (BusyController, IsPolledWithoutEndUntilClose)
{
    UpdateBench bench (faultSetup());
    bench.model.injectFault (UpdateFault::busyForever (1));

    ASSERT_TRUE (bench.reachReady());
    bench.host.clickOk();
    ASSERT_TRUE (bench.host.waitForState (statePollBlock));

    const auto before = bench.model.commandCount (update::opPoll);
    std::this_thread::sleep_for (1200ms);
    const auto polls = bench.model.commandCount (update::opPoll) - before;

    EXPECT_EQ (hexId (bench.state()), hexId (statePollBlock));
    EXPECT_GE (polls, 5u);
    EXPECT_LE (polls, 13u);

    bench.host.clickCancel();
    EXPECT_FALSE (bench.host.component->isThreadRunning());

    for (int i = 0; i < 200 && bench.model.abortCount() == 0; ++i)
        std::this_thread::sleep_for (5ms);
    EXPECT_EQ (bench.model.abortCount(), 1u);
}
