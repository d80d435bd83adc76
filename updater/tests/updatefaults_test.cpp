// The fault matrix: every command the program awaits, answered wrongly in every way a
// controller can, ends the run in the error ID its failure table names, with nothing
// sent after the error but what the table allows, no command repeated, nothing the
// controller finds against the protocol, the worker ended, and no wait longer than one
// reply time-out.

#include "support/StateText.h"
#include "support/UpdateBench.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace qrv150sim;
using namespace std::chrono_literals;
using Kind = UpdateFault::Kind;

namespace
{
constexpr int shortTimeoutMs = 1500; // long enough for a loaded machine, short enough to wait for
// What the end may take beyond one reply time-out: the removal's pause and stop, a
// loaded machine; a second wait does not fit.
constexpr int endMarginMs = shortTimeoutMs / 2;

// An awaited command, by its operation and which one of the run it is.
struct Awaited
{
    const char* name;
    uint8_t op;
    size_t occurrence;
    int busyPolls = 0; // busy answers to each block's polls before it is done
};

// The blocks of a run with different codes start with section 0xF1's 0x20000 bytes:
// 2114 full data commands, a count command and a last data command each.
constexpr size_t dataPerBlock = 2115;

constexpr Awaited awaitedCommands[] = {
    { "handshake", update::opHandshake, 1 },
    { "versionQuery", update::opQueryVersion, 1 },
    { "erase", update::opErase, 1 },
    { "beginBlock", update::opBeginBlock, 1 },
    { "firstData", update::opData, 1 },
    { "middleData", update::opData, 1000 },
    { "lastData", update::opData, dataPerBlock },
    { "count", update::opLastPacketCount, 1 },
    { "checksum", update::opChecksum, 1 },
    { "poll", update::opPoll, 1 },
    { "busyPoll", update::opPoll, 1, 1 }, // would answer busy
    { "secondBeginBlock", update::opBeginBlock, 2 },
    { "secondMiddleData", update::opData, dataPerBlock + 1000 },
    { "secondChecksum", update::opChecksum, 2 },
    { "secondBusyPoll", update::opPoll, 3, 1 }, // the second block's first poll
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

UpdateBench::Setup faultSetup (int busyPolls = 0)
{
    UpdateBench::Setup setup;
    setup.controller.versionCode = 0x20231120; // differs from the file's: all three sections
    setup.controller.busyPolls = busyPolls;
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

// What must follow a refused piece of a block: its remaining full data commands, the
// count command and the last data command, each once.
std::vector<uint8_t> restOfBlock (const std::vector<UpdateCommand>& commands, size_t piece)
{
    size_t begin = piece;
    while (begin > 0 && commands[begin].op != update::opBeginBlock)
        --begin;
    const size_t pieces = (commands[begin].length + update::dataPerCommand - 1) / update::dataPerCommand;
    std::vector<uint8_t> transfer (pieces - 1, update::opData);
    transfer.push_back (update::opLastPacketCount);
    transfer.push_back (update::opData);
    return { transfer.begin() + (long) (piece - begin), transfer.end() };
}

std::vector<uint8_t> opsAfter (const std::vector<UpdateCommand>& commands, size_t at)
{
    std::vector<uint8_t> ops;
    for (size_t i = at + 1; i < commands.size(); ++i)
        ops.push_back (commands[i].op);
    return ops;
}

// "data x2113, last-packet count, data": runs of equal operations, for readable comparisons.
std::string describe (const std::vector<uint8_t>& ops)
{
    std::string text;
    for (size_t i = 0; i < ops.size();)
    {
        size_t n = 1;
        while (i + n < ops.size() && ops[i + n] == ops[i])
            ++n;
        text += (text.empty() ? "" : ", ") + update::opName (ops[i]) + (n > 1 ? " x" + std::to_string (n) : "");
        i += n;
    }
    return text.empty() ? "nothing" : text;
}

} // namespace

class FaultMatrix : public testing::TestWithParam<FaultCase> {};

TEST_P (FaultMatrix, EndsInItsErrorIdAndSendsNothingAfter)
{
    const auto& c = GetParam();
    UpdateBench bench (faultSetup (c.command.busyPolls));
    bench.model.injectFault (c.fault);

    bench.host.clickOk();

    if (! inConnectStep (c.command.op))
    {
        ASSERT_TRUE (bench.host.waitForState (stateReady)) << hexId (bench.state());
        bench.host.clickOk();
    }

    ASSERT_TRUE (bench.model.waitForCommands (1, 5s));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (bench.model.commandCount (c.command.op) < c.command.occurrence && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (1ms);
    ASSERT_GE (bench.model.commandCount (c.command.op), c.command.occurrence);

    // One reply time-out at most after the last command, whatever followed the fault.
    ASSERT_TRUE (bench.host.waitForWorkerEnd (60s)) << "the worker did not end";
    const auto quiet = std::chrono::steady_clock::now() - bench.model.commands().back().receivedAt;
    EXPECT_LT (std::chrono::duration_cast<std::chrono::milliseconds> (quiet).count(), shortTimeoutMs + endMarginMs);

    EXPECT_EQ (hexId (bench.state()), hexId (c.expected));
    EXPECT_EQ (bench.model.finishCount(), 0u);
    const auto violations = bench.model.violations();
    EXPECT_TRUE (violations.empty()) << violations.front();

    // After the error nothing goes out, except the rest of a block whose piece was
    // answered wrongly: its remaining data and count commands, once each, and no checksum.
    const auto commands = bench.model.commands();
    const auto at = indexOf (commands, c.command);
    ASSERT_LT (at, commands.size());
    const bool refusedPiece = inTransfer (c.command.op) && c.expected == errorUnexpected;
    const auto allowed = refusedPiece ? restOfBlock (commands, at) : std::vector<uint8_t> {};
    EXPECT_EQ (describe (opsAfter (commands, at)), describe (allowed));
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
