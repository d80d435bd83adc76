// Whole updates through the real program, library, winport and a virtual controller:
// what reaches the controller's flash, and every command it receives on the way.

#include "support/StateText.h"
#include "support/UpdateBench.h"

#include "UpdateProtocol.h"

#include <gtest/gtest.h>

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
    UpdateBench bench (setupFor (codesDiffer));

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
    std::vector<Region> expectedBlocks;
    for (const auto& region : writtenRegions (codesDiffer))
        for (size_t offset = 0; offset < region.length; offset += 0x20000)
            expectedBlocks.push_back ({ region.target, region.address + offset, std::min<size_t> (0x20000, region.length - offset) });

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
