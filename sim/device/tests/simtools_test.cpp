// qrv150-sim and make-update-file as a user meets them: run as processes, they
// create what their help promises, say why they refuse something, never take
// over another simulator's node, and end at the end of their input.
#include "ToolProcess.h"
#include "UpdateSender.h"
#include "qrv150sim/UpdateModel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace devicetest;
using namespace updatetest;
using qrv150sim::TempRoot;
namespace fs = std::filesystem;

namespace
{
// The command, --root and the temporary root go in front of the caller's options, and ToolProcess
// runs the result.
ToolProcess simulator (const TempRoot& root, std::vector<std::string> options = {})
{
    options.insert (options.begin(), { QRV150_SIM_COMMAND, "--root", root.path() });
    return ToolProcess (options);
}

// Node folder of device 0 under the root; the tests below check only that one.
std::string nodeFolder (const TempRoot& root)
{
    return root.path() + "/devices/qrv150-00";
}

TEST (SimCommand, UnpluggedCreatesTheNodesAndEndOfInputEndsItLikeQuit)
{
    TempRoot root;
    auto sim = simulator (root, { "--unplugged" });
    // Once "ready" is printed the node files exist but present does not, and no HID path is listed
    // until plug 0 answers ok.
    ASSERT_TRUE (sim.waitForOutput ("ready\n")) << sim.err();
    EXPECT_TRUE (fs::exists (nodeFolder (root) + "/hardware-ids"));
    EXPECT_TRUE (fs::exists (nodeFolder (root) + "/hid/report-descriptor"));
    EXPECT_FALSE (fs::exists (nodeFolder (root) + "/present"));
    EXPECT_TRUE (presentHidPaths().empty());

    sim.write ("plug 0\n");
    ASSERT_TRUE (sim.waitForOutput ("ok\n")) << sim.out();
    EXPECT_EQ (presentHidPaths().size(), 1u);
    // finish must return exit code 0 with no quit written, and afterwards the device's present
    // file and socket must both be gone.
    EXPECT_EQ (sim.finish(), 0);
    EXPECT_FALSE (fs::exists (nodeFolder (root) + "/present"));
    EXPECT_FALSE (fs::exists (nodeFolder (root) + "/hid/socket"));
}

TEST (SimCommand, RefusedCommandsSayWhy)
{
    TempRoot root;
    // With --count 2 the valid device numbers are 0 and 1, which the plug and unplug reasons
    // quote.
    auto sim = simulator (root, { "--count", "2" });
    ASSERT_TRUE (sim.waitForOutput ("ready\n"));
    // Each refused command must get an error line quoting the offending text; the simulator keeps
    // running, since the quit at the end must still exit with 0.
    const std::pair<const char*, const char*> cases[] = {
        { "plug 2", "error: plug takes a device number from 0 to 1, not \"2\"" },
        { "unplug", "error: unplug takes a device number from 0 to 1, not \"\"" },
        { "send 0 1G", "error: \"1G\" is not a hex byte (00 to FF)" },
        { "send 0 100", "error: \"100\" is not a hex byte (00 to FF)" },
        { "send 1", "error: send takes the report's bytes in hex after the device number" },
        { "frobnicate 1", "error: unknown command \"frobnicate\"; the commands are list, plug N" },
    };
    for (const auto& [command, reason] : cases)
    {
        sim.write (std::string (command) + "\n");
        EXPECT_TRUE (sim.waitForOutput (reason)) << command << "\n" << sim.out();
    }
    sim.write ("quit\n");
    EXPECT_EQ (sim.finish(), 0);
}

struct ArgumentCase
{
    std::vector<std::string> arguments;
    const char* reason;
};

// gtest calls PrintTo to show a parameter in failure messages; this prints the arguments separated
// by spaces.
void PrintTo (const ArgumentCase& c, std::ostream* out)
{
    for (const auto& argument : c.arguments)
        *out << argument << ' ';
}

class SimArguments : public ::testing::TestWithParam<ArgumentCase>
{
};

// Each bad argument must exit with code 1, put the value and what is allowed on stderr, and leave
// no devices folder, so nothing is created before the arguments are checked.
TEST_P (SimArguments, AreRefusedWithTheValueAndWhatIsAllowed)
{
    TempRoot root;
    auto sim = simulator (root, GetParam().arguments);
    EXPECT_EQ (sim.finish(), 1);
    EXPECT_NE (sim.err().find (GetParam().reason), std::string::npos) << sim.err();
    EXPECT_FALSE (fs::exists (root.path() + "/devices"));
}

// Names are Case plus the index, because the arguments contain dashes, which gtest does not accept
// in test names.
INSTANTIATE_TEST_SUITE_P (
    Refused, SimArguments,
    ::testing::Values (ArgumentCase { { "--count", "100" }, "--count takes a number from 0 to 99, not \"100\"" },
                       ArgumentCase { { "--others", "-1" }, "--others takes a number from 0 to 99, not \"-1\"" },
                       ArgumentCase { { "--revision", "12" }, "--revision takes exactly four characters, not \"12\"" },
                       ArgumentCase { { "--version-code", "0x100000000" }, "--version-code takes a 32-bit number" },
                       ArgumentCase { { "--version-text", "1.0" }, "--version-text takes exactly four characters" },
                       ArgumentCase { { "--busy", "many" }, "--busy takes a number from 0 to 1000000, not \"many\"" },
                       ArgumentCase { { "--flash-out" }, "--flash-out needs a value" },
                       ArgumentCase { { "--colour" }, "unknown option \"--colour\"" },
                       ArgumentCase { { "--updater", "--echo" }, "--echo and --updater" }),
    [] (const auto& info) { return "Case" + std::to_string (info.index); });

TEST (SimCommand, SecondSimulatorOnTheSameRootRefusesAndLeavesTheFirstServing)
{
    TempRoot root;
    auto first = simulator (root);
    ASSERT_TRUE (first.waitForOutput ("ready\n"));
    // The second simulator is refused with default options, with --unplugged and with another
    // --revision alike, and the error names device 0's socket.
    for (const std::vector<std::string>& options : { std::vector<std::string> {}, { "--unplugged" }, { "--revision", "0999" } })
    {
        auto second = simulator (root, options);
        EXPECT_EQ (second.finish(), 1);
        EXPECT_NE (second.err().find ("another device already serves " + nodeFolder (root) + "/hid/socket"), std::string::npos)
            << second.err();
    }
    // hardware-ids still holds the first simulator's text, so the refused runs left the node
    // unchanged.
    std::ifstream ids (nodeFolder (root) + "/hardware-ids");
    EXPECT_EQ (std::string (std::istreambuf_iterator<char> (ids), {}), "USB\\VID_7C5D&PID_0026&REV_0102\nUSB\\VID_7C5D&PID_0026\n");

    // The first still gets what is written to its controller.
    HANDLE writer = openInterface (presentHidPaths().at (0), GENERIC_WRITE);
    const auto bytes = report (0x20);
    DWORD written = 0;
    // 65 bytes, the full output report length, go to device 0, and the first simulator must print
    // what arrived.
    EXPECT_TRUE (WriteFile (writer, bytes.data(), 65, &written, nullptr));
    CloseHandle (writer);
    EXPECT_TRUE (first.waitForOutput ("out 0: 00 21 22"));
    first.write ("quit\n");
    EXPECT_EQ (first.finish(), 0);
}

TEST (SimCommand, UpdaterAnswersTheProtocolAndSavesTheFlashAtFinish)
{
    TempRoot root;
    const std::string flashFile = root.path() + "/flash.bin";
    // With --busy 0 the first poll after the checksum already reports the block done; --flash-out
    // names the file written at finish.
    auto sim = simulator (root, { "--updater", "--version-code", "0x20190731", "--version-text", "2.07", "--busy", "0",
                                  "--flash-out", flashFile });
    ASSERT_TRUE (sim.waitForOutput ("ready\n")) << sim.err();
    UpdateSender sender (qrv150sim::controllerIdentity (0).hidPath());
    ASSERT_TRUE (sender.isReady());

    const auto version = sender.exchange (command (deviceTarget, opQueryVersion));
    ASSERT_TRUE (version);
    // The first 11 reply bytes hold the code 0x20190731 most significant byte first (20 19 07 31),
    // a zero byte and then the four characters of --version-text.
    EXPECT_EQ (std::vector<uint8_t> (version->begin(), version->begin() + 11),
               (std::vector<uint8_t> { 0xF0, 0x82, 0x20, 0x19, 0x07, 0x31, 0, '2', '.', '0', '7' }));
    const std::vector<uint8_t> bytes (62, 0xA5);
    // 62 bytes of 0xA5 go to target 0xF7 at 0x1D0000, covering 0x1D0000 to 0x1D003D.
    for (const auto& payload : blockCommands (0xF7, 0x1D0000, bytes.data(), 62))
        ASSERT_TRUE (sender.exchange (payload));
    const auto done = sender.exchange (command (0xF7, opPoll));
    ASSERT_TRUE (done);
    EXPECT_EQ ((*done)[1], replyBlockDone);
    ASSERT_TRUE (sender.send (command (deviceTarget, opFinish)));
    ASSERT_TRUE (sim.waitForOutput ("update 0: flash saved to " + flashFile + "\n")) << sim.out();

    std::ifstream file (flashFile, std::ios::binary);
    const std::vector<uint8_t> flash ((std::istreambuf_iterator<char> (file)), {});
    // The saved file holds the whole flash, and the byte just after the block, 0x1D003E, must keep
    // its initial value.
    ASSERT_EQ (flash.size(), flashSize);
    EXPECT_EQ (flash[0x1D0000], 0xA5);
    EXPECT_EQ (flash[0x1D003D], 0xA5);
    EXPECT_EQ (flash[0x1D003E], qrv150sim::initialFlashByte (0x1D003E));
    sim.write ("quit\n");
    EXPECT_EQ (sim.finish(), 0);
    // The simulator's output must mention no violation over the whole exchange.
    EXPECT_EQ (sim.out().find ("violation"), std::string::npos) << sim.out();
}

TEST (MakeUpdateFile, WriteErrorsCarryTheSystemsReason)
{
    TempRoot root;
    // The parent folder does not exist, so the write fails and the message must join the file name
    // with the system's reason.
    ToolProcess missing ({ MAKE_UPDATE_FILE_COMMAND, root.path() + "/no-such-folder/qrv150__v105.bin" });
    EXPECT_EQ (missing.finish(), 1);
    EXPECT_NE (missing.err().find ("qrv150__v105.bin: No such file or directory"), std::string::npos) << missing.err();

    if (::geteuid() == 0)
        return; // root writes into a folder without write permission
    fs::create_directory (root.path() + "/locked");
    // Owner read and execute without write, so creating a file inside must fail with Permission
    // denied.
    fs::permissions (root.path() + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
    ToolProcess denied ({ MAKE_UPDATE_FILE_COMMAND, root.path() + "/locked/qrv150__v105.bin" });
    EXPECT_EQ (denied.finish(), 1);
    EXPECT_NE (denied.err().find ("qrv150__v105.bin: Permission denied"), std::string::npos) << denied.err();
}

// Help must exit with 0, list --version-text and contain no "not checked" wording.
TEST (MakeUpdateFile, HelpCallsNoCheckedValueUnchecked)
{
    ToolProcess help ({ MAKE_UPDATE_FILE_COMMAND, "--help" });
    EXPECT_EQ (help.finish(), 0);
    EXPECT_NE (help.out().find ("--version-text"), std::string::npos);
    EXPECT_EQ (help.out().find ("not checked"), std::string::npos) << help.out();
}
} // namespace
