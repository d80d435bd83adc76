// The virtual controller's update side, driven through winport as the update
// program drives it: a whole update, the checksum check, injected faults and
// the protocol violations it records.
#include "UpdateSender.h"
#include "UpdateFileMaker.h"
#include "qrv150sim/UpdateModel.h"

#include <gtest/gtest.h>

using namespace devicetest;
using namespace updatetest;
using qrv150sim::controllerIdentity;
using qrv150sim::TempRoot;
using qrv150sim::UpdateFault;
using qrv150sim::UpdateModel;
using qrv150sim::VirtualDevice;

namespace
{
// One section of the update file: target byte, flash address and length.
struct Section
{
    uint8_t target;
    uint32_t address; // equal to its offset in the file
    uint32_t length;
};
// The sections end at 0x090000, 0x1CE000 and 0x1E0000, leaving 0x1CE000 to 0x1D0000 and everything
// from 0x1E0000 up outside the file.
constexpr Section fileSections[3] = { { 0xF1, 0x000000, 0x090000 }, { 0xF2, 0x090000, 0x13E000 }, { 0xF7, 0x1D0000, 0x010000 } };

// Formats the first three bytes as hex for failure messages; 32 characters leave room for the 8
// characters and the terminator.
std::string hex (const Payload& reply)
{
    char text[32];
    std::snprintf (text, sizeof text, "%02X %02X %02X", reply[0], reply[1], reply[2]);
    return text;
}

class UpdateModelTest : public ::testing::Test
{
protected:
    TempRoot root;
    // The model is held by pointer so useModel can swap it while the device stays plugged.
    std::unique_ptr<UpdateModel> model = std::make_unique<UpdateModel>();
    VirtualDevice device { root.path(), controllerIdentity (0), model.get() };
    std::unique_ptr<UpdateSender> sender;
    std::vector<std::unique_ptr<UpdateModel>> replaced; // the server thread may still be leaving one

    void SetUp() override { ASSERT_TRUE (connect()); }

    // The old model moves into replaced instead of being destroyed, and the device is pointed at
    // the new one, so later commands reach a model with the new options.
    void useModel (UpdateModel::Options options)
    {
        replaced.push_back (std::move (model));
        model = std::make_unique<UpdateModel> (std::move (options));
        device.setModel (model.get());
    }

    // Plugs the device and opens a new UpdateSender on it; the unplug fault calls it again to
    // reconnect.
    bool connect()
    {
        if (! device.plug())
            return false;
        sender = std::make_unique<UpdateSender> (device);
        return sender->isReady();
    }

    // Sends one command; "" when the reply has this echo and status, else what came.
    std::string expect (const Payload& payload, uint8_t status, uint8_t code = 0)
    {
        const auto reply = sender->exchange (payload);
        if (! reply)
            return "no reply to " + hex (payload);
        // The first byte must echo the command's, the second must be the expected status, and the
        // third is compared only for an error status; an error reply with code 2 to a checksum
        // passes expect (..., replyError, 2).
        if ((*reply)[0] != payload[0] || (*reply)[1] != status || (status == replyError && (*reply)[2] != code))
            return "reply " + hex (*reply) + " to " + hex (payload);
        return {};
    }

    // Polls until the block is done; "" or what went wrong.
    std::string pollUntilDone (uint8_t target)
    {
        // Either busy status keeps polling; any other status, or no reply, ends with a message,
        // and after 100 busy answers it gives up.
        for (int poll = 0; poll < 100; ++poll)
        {
            const auto reply = sender->exchange (command (target, opPoll));
            if (reply && (*reply)[1] == replyBlockDone)
                return {};
            if (! reply || ((*reply)[1] != replyBusy && (*reply)[1] != replyBusyAlt))
                return reply ? "poll answered " + hex (*reply) : "no reply to a poll";
        }
        return "busy after 100 polls";
    }

    // Begin, data, count and checksum of one block, then the polls; "" or what went wrong.
    std::string writeBlock (uint8_t target, uint32_t address, const uint8_t* bytes, uint32_t length)
    {
        // Every command of the block must be answered with replyAck; the first that is not ends
        // the block with its message, before any poll.
        for (const auto& payload : blockCommands (target, address, bytes, length))
            if (auto problem = expect (payload, replyAck); ! problem.empty())
                return problem;
        return pollUntilDone (target);
    }

    // A whole update with different version codes, as the update program sends it.
    std::string runWholeUpdate (const std::vector<uint8_t>& image)
    {
        // The first three messages are appended, so problem stays empty only if all three succeed;
        // the block loop then stops at the first failed block.
        std::string problem = expect (command (deviceTarget, opHandshake), replyAck);
        problem += expect (command (deviceTarget, opQueryVersion), replyVersion);
        problem += expect (rangeCommand (opErase, 0xF1, 0x1D0000, 0x10000), replyAck);
        // Each section is cut into blocks of at most maxBlockLength taken from the image at the
        // flash address; 0xF1's 0x90000 bytes give four blocks of 0x20000 and one of 0x10000.
        for (const auto& section : fileSections)
            for (uint32_t offset = 0; offset < section.length && problem.empty(); offset += maxBlockLength)
                problem = writeBlock (section.target, section.address + offset, image.data() + section.address + offset,
                                      std::min (maxBlockLength, section.length - offset));
        // opFinish is sent without waiting for a reply; only a failed send counts as a problem.
        if (problem.empty() && ! sender->send (command (deviceTarget, opFinish)))
            problem = "finish not sent";
        return problem;
    }

    // True when every byte in [begin, end) still holds its initial flash value, so nothing wrote
    // or erased there.
    bool flashHoldsPattern (const std::vector<uint8_t>& flash, size_t begin, size_t end)
    {
        for (size_t address = begin; address < end; ++address)
            if (flash[address] != qrv150sim::initialFlashByte (address))
                return false;
        return true;
    }
};

TEST_F (UpdateModelTest, WholeUpdateLeavesTheFileSectionsInFlashAndTouchesNothingElse)
{
    UpdateModel::Options options;
    // busyPolls 2 makes each block answer busy twice before done, which gives the three polls per
    // block counted below.
    options.busyPolls = 2;
    useModel (options);
    updatefile::UpdateFileSpec spec;
    spec.seed = 11;
    const auto image = updatefile::makeUpdateFileImage (spec);
    ASSERT_EQ (runWholeUpdate (image), "");
    ASSERT_TRUE (model->waitForFinish (5s));

    const auto flash = model->flash();
    for (const auto& section : fileSections)
        EXPECT_TRUE (std::equal (image.begin() + section.address, image.begin() + section.address + section.length,
                                 flash.begin() + section.address))
            << std::hex << int (section.target);
    // Between the end of 0xF2 at 0x1CE000 and 0xF7 at 0x1D0000, and from 0x1E0000 to the end, the
    // initial pattern must remain.
    EXPECT_TRUE (flashHoldsPattern (flash, 0x1CE000, 0x1D0000));
    EXPECT_TRUE (flashHoldsPattern (flash, 0x1E0000, flashSize));
    // The text after << is built only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE (model->violations().empty()) << model->violations().front();
    // 5 blocks for 0xF1, 10 for 0xF2 and 1 for 0xF7 make 16, each polled 3 times and each ending
    // with one count command; the full blocks are 4 + 9 = 13, and the two of 0x10000 are the end
    // of 0xF1 and all of 0xF7.
    EXPECT_EQ (model->blocksWritten(), 16u);
    EXPECT_EQ (model->commandCount (opPoll), 16u * 3);
    EXPECT_EQ (model->commandCount (opLastPacketCount), 16u);
    // 0xF1: 4 blocks of 0x20000 and one of 0x10000; 0xF2: 9 and one of 0x1E000; 0xF7: one of 0x10000.
    EXPECT_EQ (model->commandCount (opData), 13 * dataCommandsFor (0x20000) + 2 * dataCommandsFor (0x10000) + dataCommandsFor (0x1E000));
    EXPECT_EQ (model->finishCount(), 1u);
}

TEST_F (UpdateModelTest, VersionReplyCarriesTheCodeBigEndianAndTheTextOrFourErasedBytes)
{
    UpdateModel::Options options;
    // The code fills reply bytes 2 to 5 most significant byte first, and the text fills bytes 7 to
    // 10.
    options.versionCode = 0x20190731;
    options.versionText = "2.07";
    useModel (options);
    auto reply = sender->exchange (command (deviceTarget, opQueryVersion));
    ASSERT_TRUE (reply);
    EXPECT_EQ (std::vector<uint8_t> (reply->begin(), reply->begin() + 11),
               (std::vector<uint8_t> { 0xF0, 0x82, 0x20, 0x19, 0x07, 0x31, 0, '2', '.', '0', '7' }));

    // With versionTextErased the four text bytes must be 0xFF even though versionText still holds
    // "2.07".
    options.versionTextErased = true;
    useModel (options);
    reply = sender->exchange (command (deviceTarget, opQueryVersion));
    ASSERT_TRUE (reply);
    EXPECT_EQ (std::vector<uint8_t> (reply->begin() + 7, reply->begin() + 11), (std::vector<uint8_t> { 0xFF, 0xFF, 0xFF, 0xFF }));
}

TEST_F (UpdateModelTest, EraseFillsExactlyItsRangeWithFF)
{
    // The erase is acknowledged with target 0xF2 for a range outside that section, and exactly
    // 0x1D0000 to 0x1D1000 becomes 0xFF while 0x1000 on each side stays untouched.
    ASSERT_EQ (expect (rangeCommand (opErase, 0xF2, 0x1D0000, 0x1000), replyAck), "");
    const auto flash = model->flash();
    EXPECT_TRUE (std::all_of (flash.begin() + 0x1D0000, flash.begin() + 0x1D1000, [] (uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE (flashHoldsPattern (flash, 0x1CF000, 0x1D0000));
    EXPECT_TRUE (flashHoldsPattern (flash, 0x1D1000, 0x1D2000));
}

TEST_F (UpdateModelTest, ChecksumOtherThanTheBlocksSumIsRefusedWithCode2AndTheBlockDropped)
{
    const std::vector<uint8_t> bytes (100, 0x5A);
    auto commands = blockCommands (0xF7, 0x1D0000, bytes.data(), 100);
    // The block sums to 100 × 0x5A = 9000, so the last command is replaced by one claiming 9001.
    commands.back() = checksumCommand (0xF7, 100 * 0x5A + 1);
    for (size_t i = 0; i + 1 < commands.size(); ++i)
        ASSERT_EQ (expect (commands[i], replyAck), "");
    // The wrong sum must get error code 2 and leave all 100 bytes, 0x1D0000 to 0x1D0063, at their
    // initial values.
    EXPECT_EQ (expect (commands.back(), replyError, 2), "");
    EXPECT_TRUE (flashHoldsPattern (model->flash(), 0x1D0000, 0x1D0064));

    // The controller takes the block again, with the right sum.
    EXPECT_EQ (writeBlock (0xF7, 0x1D0000, bytes.data(), 100), "");
    EXPECT_EQ (model->flash()[0x1D0063], 0x5A);
    // A refused checksum is an answer the protocol allows, so no violation may be recorded.
    EXPECT_TRUE (model->violations().empty());
}

// One fault in a script of handshake, version query, erase and one block of
// 0x20000 bytes (2115 data commands), and the answer it must give instead.
struct FaultCase
{
    const char* name;
    UpdateFault fault;
    uint8_t echo = 0;   // expected reply: target byte (0: the command's)
    uint8_t status = 0; // 0: the usual status
    uint8_t code = 0;
};

// Failure output names the fault through its describe text.
void PrintTo (const FaultCase& c, std::ostream* out)
{
    *out << c.fault.describe();
}

class UpdateFaultTest : public UpdateModelTest, public ::testing::WithParamInterface<FaultCase>
{
protected:
    // The usual answer to the command the fault hits; "" when it came.
    std::string checkFaultedReply (const Payload& payload, uint8_t usualStatus)
    {
        // Compares the reply with the case's echo and status, using the command's echo and
        // usualStatus where those are 0, checks the code only for an error status, and fails if
        // the reply came sooner than the fault's delay.
        const FaultCase& c = GetParam();
        const auto started = std::chrono::steady_clock::now();
        const auto reply = sender->exchange (payload);
        if (! reply)
            return "no reply to the faulted command";
        if ((*reply)[0] != (c.echo != 0 ? c.echo : payload[0]) || (*reply)[1] != (c.status != 0 ? c.status : usualStatus)
            || (c.status == replyError && (*reply)[2] != c.code))
            return "faulted command answered " + hex (*reply);
        if (std::chrono::steady_clock::now() - started < c.fault.delay)
            return "reply came before its delay";
        return {};
    }
};

TEST_P (UpdateFaultTest, GivesTheFaultsAnswerOnceAndAnswersTheRestAsUsual)
{
    const FaultCase& c = GetParam();
    model->injectFault (c.fault);
    // One full maxBlockLength block; i * 7 + (i >> 8), cut to a byte, varies along the block, so
    // misplaced bytes would show in the final flash comparison.
    std::vector<uint8_t> block (maxBlockLength);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t> (i * 7 + (i >> 8));

    // Each command with the status it usually gets; the default model is expected to answer the
    // first poll busy and the second done.
    std::vector<std::pair<Payload, uint8_t>> script = {
        { command (deviceTarget, opHandshake), replyAck },
        { command (deviceTarget, opQueryVersion), replyVersion },
        { rangeCommand (opErase, 0xF1, 0x1D0000, 0x10000), replyAck },
    };
    for (const auto& payload : blockCommands (0xF1, 0, block.data(), maxBlockLength))
        script.emplace_back (payload, replyAck);
    script.emplace_back (command (0xF1, opPoll), replyBusy);
    script.emplace_back (command (0xF1, opPoll), replyBlockDone);

    // sent counts the commands of each operation so far, so a fault's occurrence picks the nth
    // one; NoReplyToMiddleData hits the 1000th data command. It is indexed by the operation byte,
    // which must stay below opCount.
    std::array<size_t, opCount> sent {};
    for (const auto& [payload, usualStatus] : script)
    {
        const bool faulted = payload[1] == c.fault.op && ++sent[payload[1]] == c.fault.occurrence;
        if (! faulted)
        {
            ASSERT_EQ (expect (payload, usualStatus), "");
            continue;
        }
        switch (c.fault.kind)
        {
            case UpdateFault::Kind::noReply:
                // The final handshake shows that no late reply is left in front of its own.
                ASSERT_TRUE (sender->send (payload)); // a reply, if any, would answer the next command
                break;
            case UpdateFault::Kind::unplug:
                ASSERT_TRUE (sender->send (payload));
                // No reply comes and the read reports the device gone; the block never got its
                // checksum, so the first maxBlockLength bytes of flash keep the initial pattern.
                EXPECT_FALSE (sender->nextReply());
                EXPECT_EQ (sender->readError(), static_cast<DWORD> (ERROR_DEVICE_NOT_CONNECTED));
                EXPECT_FALSE (device.isPlugged());
                EXPECT_TRUE (flashHoldsPattern (model->flash(), 0, maxBlockLength));
                ASSERT_TRUE (connect()); // plugged in again, it answers as usual
                EXPECT_EQ (expect (command (deviceTarget, opHandshake), replyAck), "");
                // The test ends here, so the final flash and violation checks do not apply to
                // unplug faults.
                return;
            case UpdateFault::Kind::busyForever:
                ASSERT_EQ (checkFaultedReply (payload, usualStatus), "");
                // The faulted poll and four more must all be busy; after clearFaults the script's
                // next poll gets done as usual.
                for (int poll = 0; poll < 4; ++poll)
                {
                    const auto reply = sender->exchange (payload);
                    ASSERT_TRUE (reply && ((*reply)[1] == replyBusy || (*reply)[1] == replyBusyAlt));
                }
                model->clearFaults();
                break;
            default:
                // For the other kinds only the answer changes: the script goes on, and the final
                // checks still require the block in flash and no violation recorded.
                ASSERT_EQ (checkFaultedReply (payload, usualStatus), "");
        }
    }
    // Nothing answered twice or left over: the next reply is this handshake's.
    EXPECT_EQ (expect (command (deviceTarget, opHandshake), replyAck), "");
    const auto flash = model->flash();
    EXPECT_TRUE (std::equal (block.begin(), block.end(), flash.begin()));
    EXPECT_TRUE (model->violations().empty());
}

using Kind = UpdateFault::Kind;
// Occurrence number of the last data command of one full block, 2115 as noted above.
const size_t lastData = dataCommandsFor (maxBlockLength);

// Each case hits the given occurrence of one operation; echo 0 and status 0 mean the usual echo
// and status are expected.
INSTANTIATE_TEST_SUITE_P (
    Faults, UpdateFaultTest,
    ::testing::Values (FaultCase { "NoReplyToHandshake", UpdateFault::noReply (opHandshake, 1) },
                       FaultCase { "WrongEchoToVersionQuery", UpdateFault::wrongEcho (opQueryVersion, 1), 0xFF },
                       FaultCase { "Error4ToErase", UpdateFault::errorStatus (opErase, 1, 4), 0, replyError, 4 },
                       FaultCase { "BusyToBeginBlock", UpdateFault::otherStatus (opBeginBlock, 1, replyBusyAlt), 0, replyBusyAlt },
                       FaultCase { "Error1ToFirstData", UpdateFault::errorStatus (opData, 1, 1), 0, replyError, 1 },
                       FaultCase { "NoReplyToMiddleData", UpdateFault::noReply (opData, 1000) },
                       FaultCase { "UnplugAtLastData", UpdateFault::unplug (opData, lastData) },
                       FaultCase { "WrongEchoToCount", UpdateFault::wrongEcho (opLastPacketCount, 1), 0xFE },
                       FaultCase { "Error2ToChecksum", UpdateFault::errorStatus (opChecksum, 1, 2), 0, replyError, 2 },
                       FaultCase { "BusyForeverFromFirstPoll", UpdateFault::busyForever (1) },
                       FaultCase { "DoneAtFirstPoll", UpdateFault::otherStatus (opPoll, 1, replyBlockDone), 0, replyBlockDone },
                       FaultCase { "DelayedReplyToSecondPoll", UpdateFault::delayedReply (opPoll, 2, 30ms) },
                       FaultCase { "UnplugAtHandshake", UpdateFault::unplug (opHandshake, 1) }),
    [] (const auto& info) { return std::string (info.param.name); });

// A command sequence whose last command breaks the protocol: it is refused with
// error code 5, carried out not at all, and recorded with the reason.
struct ViolationCase
{
    const char* name;
    std::vector<Payload> before; // accepted as they are
    Payload offending;
    const char* reason;          // part of the recorded text
};

void PrintTo (const ViolationCase& c, std::ostream* out)
{
    *out << c.name;
}

class UpdateViolationTest : public UpdateModelTest, public ::testing::WithParamInterface<ViolationCase>
{
};

TEST_P (UpdateViolationTest, IsRefusedAndRecordedWithItsReason)
{
    const ViolationCase& c = GetParam();
    // The setup commands may get any answer but an error, and must leave the violation list empty.
    for (const auto& payload : c.before)
    {
        const auto reply = sender->exchange (payload);
        ASSERT_TRUE (reply && (*reply)[1] != replyError) << hex (payload);
    }
    ASSERT_TRUE (model->violations().empty()) << model->violations().front();
    // The offending command must be refused with errorCodeUnexpected, and exactly one violation
    // recorded, containing the case's reason.
    EXPECT_EQ (expect (c.offending, replyError, errorCodeUnexpected), "");
    const auto violations = model->violations();
    ASSERT_EQ (violations.size(), 1u);
    EXPECT_NE (violations[0].find (c.reason), std::string::npos) << violations[0];
}

Payload begin (uint8_t target, uint32_t address, uint32_t length)
{
    return rangeCommand (opBeginBlock, target, address, length);
}

// One data command of count bytes, all equal to fill, for target 0xF1 unless told otherwise.
Payload data (uint8_t target = 0xF1, uint8_t fill = 1, size_t count = dataPerCommand)
{
    const std::vector<uint8_t> bytes (count, fill);
    return dataCommand (target, bytes.data(), count);
}

// Count command whose single argument byte is the number given.
Payload count (uint8_t bytes, uint8_t target = 0xF1)
{
    return command (target, opLastPacketCount, { bytes });
}

// Returns a copy of the payload with one byte changed, to break a single field.
Payload with (Payload payload, size_t index, uint8_t value)
{
    payload[index] = value;
    return payload;
}

// A 100-byte block after one 62-byte data command still needs 38, so count 37 is refused; 0x8F000
// + 0x2000 ends at 0x91000, past 0xF1's end at 0x90000; 0x1FF000 + 0x2000 passes 2 MiB at
// 0x200000; a 124-byte block after one data command has had 0x3E of its 0x7C bytes.
INSTANTIATE_TEST_SUITE_P (
    Violations, UpdateViolationTest,
    ::testing::Values (
        ViolationCase { "HandshakeToASection", {}, command (0xF1, opHandshake), "wrong target 0xF1" },
        ViolationCase { "BeginBlockToTheController", {}, begin (deviceTarget, 0, 62), "wrong target 0xF0" },
        ViolationCase { "UnknownOperation", {}, command (deviceTarget, 0x0A), "unknown operation 0x0A" },
        ViolationCase { "PaddingAfterHandshake", {}, with (command (deviceTarget, opHandshake), 63, 1), "payload byte 63" },
        ViolationCase { "DataWithoutBeginBlock", {}, data(), "no block has been begun" },
        ViolationCase { "BlockOutsideItsSection", {}, begin (0xF2, 0, 0x1000), "not inside section 0xF2" },
        ViolationCase { "BlockPastItsSectionsEnd", {}, begin (0xF1, 0x8F000, 0x2000), "not inside section 0xF1" },
        ViolationCase { "BlockLongerThanTheBuffer", {}, begin (0xF2, 0x90000, 0x20001), "longer than" },
        ViolationCase { "BeginBlockWithoutFF", {}, with (begin (0xF1, 0, 62), 6, 0), "byte 6 is 0x00" },
        ViolationCase { "EraseBeyondTheFlash", {}, rangeCommand (opErase, 0xF1, 0x1FF000, 0x2000), "beyond the 2 MiB" },
        ViolationCase { "BlockWhileAnotherIsOpen", { begin (0xF1, 0, 62) }, begin (0xF1, 0x20000, 62), "is unfinished" },
        ViolationCase { "DataForAnotherSection", { begin (0xF1, 0, 124) }, data (0xF2), "belongs to section 0xF1" },
        ViolationCase { "MoreDataThanAnnounced", { begin (0xF1, 0, 62), count (62), data() }, data(), "more data than" },
        ViolationCase { "LastPieceWithoutCount", { begin (0xF1, 0, 100), data() }, data(), "without a count command" },
        ViolationCase { "CountOtherThanTheRest", { begin (0xF1, 0, 100), data() }, count (37), "count 37, but the block still needs 38" },
        ViolationCase { "CountZero", { begin (0xF1, 0, 100), data() }, count (0), "outside 1 to 62" },
        ViolationCase { "CountAbove62", { begin (0xF1, 0, 100) }, count (63), "outside 1 to 62" },
        ViolationCase { "BytesPastTheCountedData", { begin (0xF1, 0, 10), count (10) }, data (0xF1, 1, 11), "payload byte 12" },
        ViolationCase { "ChecksumBeforeTheBlockIsComplete", { begin (0xF1, 0, 124), data() }, checksumCommand (0xF1, 62),
                        "checksum after 0x3E of the block's 0x7C bytes" },
        ViolationCase { "PollBeforeTheChecksum", { begin (0xF1, 0, 62), count (62), data() }, command (0xF1, opPoll),
                        "poll before the block's checksum" }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace
