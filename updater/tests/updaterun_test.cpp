// Whole updates through the real program, library, winport and a virtual controller:
// what reaches the controller's flash, and every command it receives on the way.

#include "support/StateText.h"
#include "support/UpdateBench.h"

#include "UpdateProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <mutex>
#include <random>

using namespace qrv150sim;

namespace
{
constexpr uint32_t fileCode = 0x20240615;

struct Region
{
    uint8_t target;
    size_t address;
    size_t length;
};

// The flash regions a run writes, by whether the version codes differ.
std::vector<Region> writtenRegions (bool codesDiffer)
{
    if (codesDiffer)
        return { { 0xF1, 0, 0x90000 }, { 0xF2, 0x90000, 0x13E000 }, { 0xF7, 0x1D0000, 0x10000 } };
    return { { 0xF2, 0x90000, 0x13E000 }, { 0xF7, 0x1D0000, 0x1000 } };
}

std::vector<uint8_t> flashBytes (const std::vector<uint8_t>& flash, size_t address, size_t length)
{
    return { flash.begin() + (long) address, flash.begin() + (long) (address + length) };
}

// Flash equals the file in every written region and keeps its first content elsewhere.
void expectFlashHoldsTheUpdate (const UpdateBench& bench, const std::vector<uint8_t>& flash, bool codesDiffer)
{
    ASSERT_EQ (flash.size(), update::flashSize);
    std::vector<bool> written (flash.size(), false);

    for (const auto& region : writtenRegions (codesDiffer))
    {
        EXPECT_TRUE (flashBytes (flash, region.address, region.length) == bench.fileBytes (region.address, region.length))
            << "section " << std::hex << (int) region.target;
        std::fill (written.begin() + (long) region.address, written.begin() + (long) (region.address + region.length), true);
    }

    size_t untouchedChanged = 0;
    for (size_t address = 0; address < flash.size(); ++address)
        if (! written[address] && flash[address] != initialFlashByte (address))
            ++untouchedChanged;

    EXPECT_EQ (untouchedChanged, 0u) << "bytes changed outside the written sections";
}

uint32_t byteSumOf (const std::vector<uint8_t>& bytes)
{
    uint32_t sum = 0;
    for (auto b : bytes)
        sum += b;
    return sum;
}

std::vector<UpdateCommand> commandsOf (const std::vector<UpdateCommand>& all, uint8_t op)
{
    std::vector<UpdateCommand> picked;
    for (const auto& c : all)
        if (c.op == op)
            picked.push_back (c);
    return picked;
}

// The blocks a run writes, in order: at most 0x20000 bytes each.
std::vector<Region> blocksOf (bool codesDiffer)
{
    std::vector<Region> blocks;
    for (const auto& region : writtenRegions (codesDiffer))
        for (size_t offset = 0; offset < region.length; offset += 0x20000)
            blocks.push_back ({ region.target, region.address + offset, std::min<size_t> (0x20000, region.length - offset) });
    return blocks;
}

// A data or count command as it reached the controller, with the progress the program
// showed at that moment.
struct ProgressSeen
{
    uint8_t op;
    double progress;
};

// Reads the component's progress as each data and count command reaches the
// controller. The worker sets it before it sends the piece and then awaits the reply,
// so the value read there is the one it set for that piece.
class ProgressProbe
{
public:
    void attachTo (UpdateModel::Options& controller)
    {
        controller.onCommand = [this] (const UpdateCommand& command)
        {
            auto* watched = component.load();
            if (watched == nullptr || (command.op != update::opData && command.op != update::opLastPacketCount))
                return;
            const std::lock_guard<std::mutex> hold (lock);
            seen.push_back ({ command.op, watched->progress.load() });
        };
    }

    void watch (MainComponent* c) { component = c; }

    std::vector<ProgressSeen> taken()
    {
        const std::lock_guard<std::mutex> hold (lock);
        return seen;
    }

private:
    std::atomic<MainComponent*> component { nullptr };
    std::mutex lock;
    std::vector<ProgressSeen> seen;
};

// The progress at each data and count command: each block starts from the value the
// last one left, and before the piece at offset i it reads that base plus i over
// totalBytes. The last piece adds nothing; so a run rises block by block through all
// its sections and never starts again.
std::vector<ProgressSeen> expectedProgress (const std::vector<Region>& blocks, juce::int64 totalBytes)
{
    std::vector<ProgressSeen> expected;
    double progress = 0.0;

    for (const auto& block : blocks)
    {
        const double base = progress;
        for (size_t i = 0; i < block.length; i += 62)
        {
            progress = base + (double) i / (double) totalBytes;
            if (block.length - i > 62)
                expected.push_back ({ update::opData, progress });
            else
            {
                expected.push_back ({ update::opLastPacketCount, progress });
                expected.push_back ({ update::opData, progress });
            }
        }
    }
    return expected;
}

void expectProgressFollowsTheBlocks (const std::vector<ProgressSeen>& seen, const std::vector<Region>& blocks, juce::int64 totalBytes)
{
    const auto expected = expectedProgress (blocks, totalBytes);
    ASSERT_EQ (seen.size(), expected.size());

    for (size_t i = 0; i < seen.size(); ++i)
    {
        // Doubles computed the same way: equal to the last bit.
        ASSERT_EQ (seen[i].op, expected[i].op) << "command " << i << " of the transfer";
        ASSERT_EQ (seen[i].progress, expected[i].progress)
            << std::setprecision (17) << "command " << i << " of the transfer, op " << (int) seen[i].op;
    }
}

// The pause between passes: 100 ms from the checksum's acknowledgement until the
// controller reports the block done, so every poll comes at least that long after the
// command before it; 1 ms again once the block is stored, so the next block is
// announced at once (the median over the run, as a loaded machine may delay one).
void expectPollPauses (const std::vector<UpdateCommand>& commands)
{
    using Milliseconds = std::chrono::duration<double, std::milli>;
    size_t earlyPolls = 0;
    std::vector<double> afterStored;

    for (size_t i = 1; i < commands.size(); ++i)
    {
        const double gap = Milliseconds (commands[i].receivedAt - commands[i - 1].receivedAt).count();
        if (commands[i].op == update::opPoll && gap < 90.0)
            ++earlyPolls;
        if (commands[i].op == update::opBeginBlock && commands[i - 1].op == update::opPoll)
            afterStored.push_back (gap);
    }

    EXPECT_EQ (earlyPolls, 0u) << "polls less than 90 ms after the command before";
    ASSERT_FALSE (afterStored.empty());
    std::nth_element (afterStored.begin(), afterStored.begin() + (long) afterStored.size() / 2, afterStored.end());
    EXPECT_LT (afterStored[afterStored.size() / 2], 50.0) << "median ms from the stored block to the next announcement";
}

UpdateBench::Setup setupFor (bool codesDiffer, uint32_t seed = 1, int busyPolls = 1)
{
    UpdateBench::Setup setup;
    setup.file.versionCode = fileCode;
    setup.file.versionText = "1.05";
    setup.file.seed = seed;
    setup.controller.versionCode = codesDiffer ? 0x20231120 : fileCode;
    setup.controller.versionText = "1.02";
    setup.controller.busyPolls = busyPolls;
    return setup;
}
} // namespace

//==============================================================================
class FullUpdate : public testing::TestWithParam<bool> {};

TEST_P (FullUpdate, WritesTheSectionsBlockByBlockAndFinishesOnce)
{
    const bool codesDiffer = GetParam();
    ProgressProbe progressProbe;
    auto setup = setupFor (codesDiffer);
    progressProbe.attachTo (setup.controller);
    UpdateBench bench (setup);
    progressProbe.watch (bench.host.component);

    ASSERT_TRUE (bench.reachReady()) << hexId (bench.state());
    EXPECT_EQ (bench.host.component->deviceVersionText, "1.02");
    EXPECT_EQ (bench.host.component->totalBytes, codesDiffer ? 0x1DE000 : 0x13F000);

    ASSERT_TRUE (bench.startAndWaitForEnd()) << hexId (bench.state());
    ASSERT_EQ (hexId (bench.state()), hexId (stateCompleted));
    EXPECT_EQ (bench.host.component->finished.load(), 1);
    EXPECT_EQ (bench.host.component->progress.load(), 1.0);
    EXPECT_EQ (bench.host.component->firstSectionErased.load(), codesDiffer);
    ASSERT_TRUE (bench.model.waitForFinish (std::chrono::seconds (5)));

    expectFlashHoldsTheUpdate (bench, bench.model.flash(), codesDiffer);
    EXPECT_TRUE (bench.model.violations().empty()) << bench.model.violations().front();

    const auto commands = bench.model.commands();
    ASSERT_GE (commands.size(), 3u);
    EXPECT_EQ (commands[0].op, update::opHandshake);
    EXPECT_EQ (commands[1].op, update::opQueryVersion);
    EXPECT_EQ (commands.back().op, update::opFinish);
    EXPECT_EQ (commands.back().target, update::deviceTarget);
    EXPECT_EQ (bench.model.finishCount(), 1u);
    EXPECT_EQ (bench.model.abortCount(), 0u);

    // One erase: target and length name the first section written and what of the
    // last section will be written; the address is the last section's.
    const auto erases = commandsOf (commands, update::opErase);
    ASSERT_EQ (erases.size(), 1u);
    const uint8_t expectedErase[] = { uint8_t (codesDiffer ? 0xF1 : 0xF2), 0x08, 0x00, 0x00, 0x1D, 0x00, 0xFF,
                                      0x00, uint8_t (codesDiffer ? 0x00 : 0x10), uint8_t (codesDiffer ? 0x01 : 0x00), 0x00 };
    EXPECT_TRUE (std::equal (std::begin (expectedErase), std::end (expectedErase), erases[0].payload.begin()));
    EXPECT_TRUE (std::all_of (erases[0].payload.begin() + 11, erases[0].payload.end(), [] (uint8_t b) { return b == 0; }));

    // Blocks of at most 0x20000 bytes, in order, each announced, counted and summed.
    const auto expectedBlocks = blocksOf (codesDiffer);

    const auto begins = commandsOf (commands, update::opBeginBlock);
    const auto counts = commandsOf (commands, update::opLastPacketCount);
    const auto sums = commandsOf (commands, update::opChecksum);
    ASSERT_EQ (begins.size(), codesDiffer ? 16u : 11u);
    ASSERT_EQ (begins.size(), expectedBlocks.size());
    ASSERT_EQ (counts.size(), expectedBlocks.size());
    ASSERT_EQ (sums.size(), expectedBlocks.size());

    for (size_t i = 0; i < expectedBlocks.size(); ++i)
    {
        const auto& block = expectedBlocks[i];
        EXPECT_EQ (begins[i].target, block.target) << "block " << i;
        EXPECT_EQ (begins[i].address, block.address) << "block " << i;
        EXPECT_EQ (begins[i].length, block.length) << "block " << i;
        EXPECT_EQ (begins[i].payload[6], 0xFF) << "block " << i;
        EXPECT_EQ (counts[i].count, block.length % 62 == 0 ? 62 : block.length % 62) << "block " << i;
        EXPECT_EQ (sums[i].checksum, byteSumOf (bench.fileBytes (block.address, block.length))) << "block " << i;
    }

    EXPECT_EQ (commandsOf (commands, update::opData).size(), (size_t) (
               codesDiffer ? (4 * 2115 + 1058) + (9 * 2115 + 1982) + 1058 : (9 * 2115 + 1982) + 67));

    expectProgressFollowsTheBlocks (progressProbe.taken(), expectedBlocks, bench.host.component->totalBytes);
    expectPollPauses (commands);

    // A controller restarts after its update: its removal leaves the completion alone.
    bench.controller.unplug();
    ASSERT_TRUE (bench.host.messageThread->waitFor ([&] { return bench.host.component->hidCtrl->connected.load() == 0; }));
    EXPECT_EQ (hexId (bench.state()), hexId (stateCompleted));
}

INSTANTIATE_TEST_SUITE_P (UpdateRun, FullUpdate, testing::Values (true, false),
    [] (const auto& info) { return std::string (info.param ? "differentVersionCodes" : "equalVersionCodes"); });

//==============================================================================
// Random content, equal or different codes and random busy answers: the flash ends
// equal to the file every time: 100 updates in 20 shards, which ctest runs side by side.
class RandomUpdates : public testing::TestWithParam<int> {};

TEST_P (RandomUpdates, LeaveTheFlashEqualToTheFile)
{
    // Under a sanitizer an exchange costs ten times as much; there one update per
    // shard is enough to show the threads clean.
   #if defined (__SANITIZE_THREAD__) || defined (__SANITIZE_ADDRESS__)
    constexpr int updatesPerShard = 1;
   #else
    constexpr int updatesPerShard = 5;
   #endif
    std::mt19937 random (0x5EED0000u + (uint32_t) GetParam());

    for (int run = 0; run < updatesPerShard; ++run)
    {
        const bool codesDiffer = (random() & 1) != 0;
        const auto seed = (uint32_t) random();
        const int busyPolls = (int) (random() % 3);
        SCOPED_TRACE (testing::Message() << "shard " << GetParam() << " run " << run << " seed " << seed
                                         << (codesDiffer ? " different" : " equal") << " codes, busy " << busyPolls);

        UpdateBench bench (setupFor (codesDiffer, seed, busyPolls));
        ASSERT_TRUE (bench.reachReady()) << hexId (bench.state());
        ASSERT_TRUE (bench.startAndWaitForEnd()) << hexId (bench.state());
        ASSERT_EQ (hexId (bench.state()), hexId (stateCompleted));
        ASSERT_TRUE (bench.model.waitForFinish (std::chrono::seconds (5)));
        expectFlashHoldsTheUpdate (bench, bench.model.flash(), codesDiffer);
        ASSERT_TRUE (bench.model.violations().empty()) << bench.model.violations().front();
    }
}

INSTANTIATE_TEST_SUITE_P (UpdateRun, RandomUpdates, testing::Range (0, 20));

//==============================================================================
namespace
{
// The characters the screen on show has laid out.
juce::String textOnScreen (const MainComponent& c)
{
    juce::String text;
    for (const auto& glyph : c.glyphs)
        text << juce::String::charToString (glyph.getCharacter());
    return text;
}

struct VersionReplyCase
{
    const char* name;
    uint32_t code;
    std::string text;
    bool textErased;
    UpdateState expected;
    const char* storedText;   // deviceVersionText afterwards
    const char* shown;        // on the screen that follows
};
} // namespace

// The controller's version reply is checked as the update file's version is: a code
// byte over its bound fails before the text is looked at, a text that is not digit,
// full stop, digit, digit fails, and four erased bytes read as 0.00.
class VersionReply : public testing::TestWithParam<VersionReplyCase> {};

TEST_P (VersionReply, IsCheckedAndShown)
{
    const auto& c = GetParam();
    auto setup = setupFor (true);
    setup.controller.versionCode = c.code;
    setup.controller.versionText = c.text;
    setup.controller.versionTextErased = c.textErased;
    UpdateBench bench (setup);

    bench.host.clickOk();
    ASSERT_TRUE (bench.host.messageThread->waitFor ([&] { return bench.host.component->shownInputs.state != stateInitial; }));

    EXPECT_EQ (hexId (bench.state()), hexId (c.expected));
    EXPECT_EQ (bench.host.component->deviceVersionCode, c.code);
    EXPECT_EQ (bench.host.component->deviceVersionText, juce::String (c.storedText));
    EXPECT_TRUE (bench.host.call ([&] { return textOnScreen (*bench.host.component); }).contains (c.shown));
    EXPECT_EQ (bench.model.commandCount(), 2u) << "handshake and version query only";
}

INSTANTIATE_TEST_SUITE_P (UpdateRun, VersionReply, testing::Values (
    VersionReplyCase { "codeOverItsBound", 0x21191231, "1.20", false, errorDeviceVersion, "", "0x0E11" },
    VersionReplyCase { "malformedText", 0x20191231, "1,20", false, errorDeviceVersion, "1,20", "0x0E11" },
    VersionReplyCase { "erasedText", 0x20191231, "", true, stateReady, "0.00", "Ver. 0.00" }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// The update file gone or unreadable after its check: the first transfer step cannot
// open it and ends the run in errorFileStream, after the erase and the first
// announcement, before any data.
class UpdateFileAfterItsCheck : public testing::TestWithParam<bool> {};

TEST_P (UpdateFileAfterItsCheck, EndsTheRunBeforeAnyData)
{
    const bool gone = GetParam();
    UpdateBench bench (setupFor (true));
    ASSERT_TRUE (bench.reachReady()) << hexId (bench.state());

    ASSERT_TRUE (bench.updateFile.deleteFile());
    if (! gone)   // a link to itself: no user, root included, can open it
        std::filesystem::create_symlink (bench.updateFile.getFileName().toStdString(), bench.updateFile.getFullPathName().toStdString());

    ASSERT_TRUE (bench.startAndWaitForEnd (std::chrono::seconds (20))) << hexId (bench.state());
    EXPECT_EQ (hexId (bench.state()), hexId (errorFileStream));

    std::vector<int> ops;
    for (const auto& command : bench.model.commands())
        ops.push_back (command.op);
    EXPECT_EQ (ops, (std::vector<int> { update::opHandshake, update::opQueryVersion, update::opErase, update::opBeginBlock }));
}

INSTANTIATE_TEST_SUITE_P (UpdateRun, UpdateFileAfterItsCheck, testing::Values (true, false),
    [] (const auto& info) { return std::string (info.param ? "gone" : "unreadable"); });
