// The update state: its values, how an error ID is shown, and the rule that a
// removed controller's errorDeviceRemoved is never replaced, also under a race.

#include <gtest/gtest.h>

#include "MainComponent.h"
#include "support/ComponentHost.h"
#include "support/StateText.h"

#include <atomic>
#include <thread>

//==============================================================================
struct ErrorCase
{
    // Used only as the suffix of each test instance's name, so a failing case names its
    // enumerator.
    const char* name;
    UpdateState value;
    // The raw integer the enumerator must equal, so renumbering an ID breaks this test instead of
    // quietly changing the ID the user sees.
    int expectedValue;
    // What errorIdText must return: 0x followed by the value in four hexadecimal digits, so 0xE11
    // reads 0x0E11.
    const char* shown;
    // True for the IDs 0xE01 to 0xE05 in the table below and false for the device, transfer and
    // unexpected errors.
    bool fileError;
};

class ErrorId : public testing::TestWithParam<ErrorCase> {};

// Every ID in the table must count as an error and never as a transfer state, whichever group it
// belongs to.
TEST_P (ErrorId, HasItsValueRangeAndText)
{
    const auto& c = GetParam();
    EXPECT_EQ (c.value, c.expectedValue);
    EXPECT_TRUE (isErrorState (c.value));
    EXPECT_EQ (isFileError (c.value), c.fileError);
    EXPECT_FALSE (isTransferState (c.value));
    EXPECT_EQ (errorIdText (c.value), c.shown);
}

INSTANTIATE_TEST_SUITE_P (UpdateState, ErrorId, testing::Values (
    ErrorCase { "errorNoUpdateFile", errorNoUpdateFile, 0xE01, "0x0E01", true },
    ErrorCase { "errorFileUnreadable", errorFileUnreadable, 0xE02, "0x0E02", true },
    ErrorCase { "errorFileSize", errorFileSize, 0xE03, "0x0E03", true },
    ErrorCase { "errorFileVersion", errorFileVersion, 0xE04, "0x0E04", true },
    ErrorCase { "errorFileCrc", errorFileCrc, 0xE05, "0x0E05", true },
    ErrorCase { "errorDeviceVersion", errorDeviceVersion, 0xE11, "0x0E11", false },
    ErrorCase { "errorNotConnected", errorNotConnected, 0xE21, "0x0E21", false },
    ErrorCase { "errorDeviceCode1", errorDeviceCode1, 0xE31, "0x0E31", false },
    ErrorCase { "errorFileStream", errorFileStream, 0xE32, "0x0E32", false },
    ErrorCase { "errorDeviceCode2", errorDeviceCode2, 0xE33, "0x0E33", false },
    ErrorCase { "errorDeviceCode3", errorDeviceCode3, 0xE34, "0x0E34", false },
    ErrorCase { "errorDeviceCode4", errorDeviceCode4, 0xE35, "0x0E35", false },
    ErrorCase { "errorNoReply", errorNoReply, 0xE36, "0x0E36", false },
    ErrorCase { "errorDeviceRemoved", errorDeviceRemoved, 0xE37, "0x0E37", false },
    ErrorCase { "errorUnexpected", errorUnexpected, 0xE41, "0x0E41", false }),
    [] (const auto& info) { return std::string (info.param.name); });

struct RunStateCase
{
    const char* name;
    UpdateState value;
    int expectedValue;
    // True for stateReady through statePollBlock (1 to 6); stateInitial and stateCompleted lie
    // outside the transfer.
    bool transfer;
};

class RunState : public testing::TestWithParam<RunStateCase> {};

TEST_P (RunState, HasItsValueAndIsNoError)
{
    const auto& c = GetParam();
    EXPECT_EQ (c.value, c.expectedValue);
    // A run state must never pass isErrorState, so the two checks never both accept the same
    // value.
    EXPECT_FALSE (isErrorState (c.value));
    EXPECT_FALSE (isFileError (c.value));
    EXPECT_EQ (isTransferState (c.value), c.transfer);
}

INSTANTIATE_TEST_SUITE_P (UpdateState, RunState, testing::Values (
    RunStateCase { "stateInitial", stateInitial, 0, false },
    RunStateCase { "stateReady", stateReady, 1, true },
    RunStateCase { "stateErase", stateErase, 2, true },
    RunStateCase { "stateBeginBlock", stateBeginBlock, 3, true },
    RunStateCase { "stateTransferBlock", stateTransferBlock, 4, true },
    RunStateCase { "stateSendChecksum", stateSendChecksum, 5, true },
    RunStateCase { "statePollBlock", statePollBlock, 6, true },
    RunStateCase { "stateCompleted", stateCompleted, 7, false }),
    [] (const auto& info) { return std::string (info.param.name); });

// isErrorState checks a numeric range, 0xE01 to 0xE41 inclusive, not the listed IDs, so gaps
// between IDs still count as errors.
TEST (ErrorRange, IsInclusiveAndNotTheList)
{
    // Each end is checked one step outside as well: 0xE00 below the range and 0xE42 above it.
    EXPECT_FALSE (isErrorState (0xE00));
    EXPECT_TRUE (isErrorState (0xE06));   // no such ID, yet inside the range
    EXPECT_TRUE (isErrorState (0xE41));
    EXPECT_FALSE (isErrorState (0xE42));
    // A negative value must also fall outside the range.
    EXPECT_FALSE (isErrorState (-1));
    // File errors end at 0xE05, so an in-range gap such as 0xE06 is an error but not a file error.
    EXPECT_FALSE (isFileError (0xE06));
}

//==============================================================================
struct SetStateCase
{
    const char* name;
    // Written straight into state, so setState's rule cannot alter the starting value.
    UpdateState before;
    UpdateState value;
    UpdateState after;
};

class SetState : public testing::TestWithParam<SetStateCase> {};

// setState stores any value, including one error replacing another, unless the state already holds
// errorDeviceRemoved, which it keeps even against stateInitial.
TEST_P (SetState, StoresUnlessTheControllerWasRemoved)
{
    const auto& c = GetParam();
    ComponentHost host;
    auto& component = *host.component;
    component.state = c.before;
    component.setState (c.value);
    EXPECT_EQ (hexId (component.state), hexId (c.after));
}

INSTANTIATE_TEST_SUITE_P (UpdateState, SetState, testing::Values (
    SetStateCase { "initialToFileError", stateInitial, errorFileCrc, errorFileCrc },
    SetStateCase { "initialToReady", stateInitial, stateReady, stateReady },
    SetStateCase { "pollToBeginBlock", statePollBlock, stateBeginBlock, stateBeginBlock },
    SetStateCase { "sameValue", stateBeginBlock, stateBeginBlock, stateBeginBlock },
    SetStateCase { "unexpectedByNoReply", errorUnexpected, errorNoReply, errorNoReply },
    SetStateCase { "removedKeptAgainstRunState", errorDeviceRemoved, stateErase, errorDeviceRemoved },
    SetStateCase { "removedKeptAgainstUnexpected", errorDeviceRemoved, errorUnexpected, errorDeviceRemoved },
    SetStateCase { "removedKeptAgainstCompleted", errorDeviceRemoved, stateCompleted, errorDeviceRemoved },
    SetStateCase { "removedKeptAgainstInitial", errorDeviceRemoved, stateInitial, errorDeviceRemoved }),
    [] (const auto& info) { return std::string (info.param.name); });

struct RemovalCase
{
    const char* name;
    UpdateState before;
    // What markDeviceRemoved must return: true only when it replaced a transfer state.
    bool tookEffect;
    UpdateState after;
};

class Removal : public testing::TestWithParam<RemovalCase> {};

// markDeviceRemoved sets errorDeviceRemoved and returns true only in states 1 to 6; in
// stateInitial, stateCompleted or any error, an earlier removal included, it returns false and
// leaves the state unchanged.
TEST_P (Removal, EndsOnlyARunningTransfer)
{
    const auto& c = GetParam();
    ComponentHost host;
    auto& component = *host.component;
    component.state = c.before;
    EXPECT_EQ (component.markDeviceRemoved(), c.tookEffect);
    EXPECT_EQ (hexId (component.state), hexId (c.after));
}

INSTANTIATE_TEST_SUITE_P (UpdateState, Removal, testing::Values (
    RemovalCase { "initial", stateInitial, false, stateInitial },
    RemovalCase { "ready", stateReady, true, errorDeviceRemoved },
    RemovalCase { "erase", stateErase, true, errorDeviceRemoved },
    RemovalCase { "beginBlock", stateBeginBlock, true, errorDeviceRemoved },
    RemovalCase { "transferBlock", stateTransferBlock, true, errorDeviceRemoved },
    RemovalCase { "sendChecksum", stateSendChecksum, true, errorDeviceRemoved },
    RemovalCase { "pollBlock", statePollBlock, true, errorDeviceRemoved },
    RemovalCase { "completed", stateCompleted, false, stateCompleted },
    RemovalCase { "noReply", errorNoReply, false, errorNoReply },
    RemovalCase { "alreadyRemoved", errorDeviceRemoved, false, errorDeviceRemoved }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// A worker that keeps writing the transfer's states races one removal: whichever
// order the two meet in, the state ends at errorDeviceRemoved.
TEST (StateRace, RemovalIsNeverReplacedByTheWorker)
{
    // The worker writes 200 further states after it sees the removal flag, so its writes keep
    // arriving after the removal has landed.
    constexpr int rounds = 200;
    constexpr int writesAfterRemoval = 200;
    ComponentHost host;
    auto& component = *host.component;

    for (int round = 0; round < rounds; ++round)
    {
        // Each round restarts in stateReady, a transfer state, so the removal always has a state
        // it may replace.
        component.state = stateReady;
        std::atomic<bool> workerRunning { false };
        std::atomic<bool> removed { false };

        std::thread worker ([&]
        {
            workerRunning = true;
            // step cycles through 0 to 4, so the worker writes stateErase through statePollBlock
            // (2 to 6), all of them transfer states.
            int step = 0;

            // Keeps writing while the removal comes, and a while after it.
            for (int after = 0; after < writesAfterRemoval; after += removed ? 1 : 0)
                component.setState (stateErase + (step++ % 5));
        });

        // Waiting until the worker runs makes the removal meet writes in flight, not a thread that
        // has yet to start.
        while (! workerRunning)
            std::this_thread::yield();

        // Whichever write came last, the state is a transfer state here, so the removal must take
        // effect.
        const bool tookEffect = component.markDeviceRemoved();
        // Raised only after the removal, so all of the worker's counted writes follow it.
        removed = true;
        worker.join();

        ASSERT_TRUE (tookEffect) << "round " << round;
        ASSERT_EQ (hexId (component.state), hexId (errorDeviceRemoved)) << "round " << round;
    }
}

// The worker's last write of a run meets the removal: each round settles in one of the
// two orders, never a removal that replaced the completion.
TEST (StateRace, CompletionAndRemovalSettleInOneOrder)
{
    ComponentHost host;
    auto& component = *host.component;

    for (int round = 0; round < 500; ++round)
    {
        // statePollBlock is a transfer state, so a removal that comes before either write takes
        // effect.
        component.state = statePollBlock;
        std::atomic<bool> go { false };

        std::thread worker ([&]
        {
            // Spinning on go releases the worker and the removal together, so they meet at a
            // different point from round to round.
            while (! go)
                std::this_thread::yield();

            // stateBeginBlock still counts as a transfer state, so a removal landing between the
            // two writes takes effect, and the stateCompleted write that follows must not replace
            // it.
            component.setState (stateBeginBlock);
            component.setState (stateCompleted);
        });

        go = true;
        // If this runs after stateCompleted, it returns false and the run stays completed; if it
        // runs earlier, it returns true and setState refuses the completion.
        const bool tookEffect = component.markDeviceRemoved();
        worker.join();

        // The removal took effect exactly when it came first; else the run completed.
        ASSERT_EQ (hexId (component.state.load()), hexId (tookEffect ? errorDeviceRemoved : stateCompleted))
            << "round " << round;
    }
}
