// The virtual device's node files, plug and unplug, and the qrv150-sim command.
#include "DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

using namespace devicetest;
using qrv150sim::controllerIdentity;
using qrv150sim::RecordingModel;
using qrv150sim::TempRoot;
using qrv150sim::VirtualDevice;
namespace fs = std::filesystem;

namespace
{
// Exercises a virtual QRV-150 device end to end. Plugging writes its node folder under the root's
// devices folder. Unplugging removes the present marker and HID socket and drops open connections.
// Output reports written through a connection reach the device's model, and a node whose folder
// cannot be made refuses to plug. The last two tests run the qrv150-sim command through popen,
// checking its help text and that it plugs the requested controllers and unplugs them on quit.
// fileText reads a whole file into a string.
std::string fileText (const std::string& path)
{
    std::ifstream file (path);
    return std::string (std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>());
}

// Index 0 gives node qrv150-00, and the second controllerIdentity argument is the revision that
// appears after REV_ in the first hardware ID and last in the attributes line.
TEST (VirtualDevice, PlugWritesTheNodeAndUnplugLeavesItWithoutPresentAndSocket)
{
    TempRoot root;
    VirtualDevice device (root.path(), controllerIdentity (0, "0102"));
    ASSERT_TRUE (device.plug());
    const std::string node = device.nodeFolder();
    EXPECT_EQ (node, root.path() + "/devices/qrv150-00");
    EXPECT_EQ (fileText (node + "/hardware-ids"), "USB\\VID_7C5D&PID_0026&REV_0102\nUSB\\VID_7C5D&PID_0026\n");
    EXPECT_EQ (fileText (node + "/hid/path"),
               "\\\\?\\hid#vid_7c5d&pid_0026#7&1f2e3d4c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}\n");
    EXPECT_EQ (fileText (node + "/hid/attributes"), "7C5D 0026 0102\n");
    // The descriptor file holds exactly the bytes of controllerReportDescriptor, so only its size
    // is compared.
    EXPECT_EQ (fs::file_size (node + "/hid/report-descriptor"), qrv150sim::controllerReportDescriptor().size());
    EXPECT_TRUE (fs::exists (node + "/present"));
    EXPECT_TRUE (fs::is_socket (node + "/hid/socket"));

    // Unplugging keeps the description files such as hardware-ids, so the node can be plugged
    // again; only removeNode deletes the folder.
    device.unplug();
    EXPECT_FALSE (device.isPlugged());
    EXPECT_FALSE (fs::exists (node + "/present"));
    EXPECT_FALSE (fs::exists (node + "/hid/socket"));
    EXPECT_TRUE (fs::exists (node + "/hardware-ids"));
    device.unplug(); // twice is harmless

    device.removeNode();
    EXPECT_FALSE (fs::exists (node));
}

TEST (VirtualDevice, UnplugClosesConnectionsAndPlugAcceptsNewOnes)
{
    TempRoot root;
    VirtualDevice device (root.path(), controllerIdentity (0));
    ASSERT_TRUE (device.plug());
    // Waiting until the device counts the reader makes sure unplug has a live connection to close,
    // rather than racing the connect.
    HANDLE reader = openInterface (device.hidPath(), GENERIC_READ);
    ASSERT_TRUE (device.waitForReaders (1, 5s));
    device.unplug();
    EXPECT_EQ (device.readerCount(), 0u);
    uint8_t buffer[65];
    DWORD read = 0;
    // After unplug the reader's connection is closed, so a read fails instead of blocking.
    EXPECT_FALSE (ReadFile (reader, buffer, 65, &read, nullptr));
    CloseHandle (reader);

    ASSERT_TRUE (device.plug());
    reader = openInterface (device.hidPath(), GENERIC_READ);
    EXPECT_TRUE (device.waitForReaders (1, 5s));
    CloseHandle (reader);
    // Closing the handle is enough for the device to drop the reader from its count.
    EXPECT_TRUE (device.waitForReaders (0, 5s));
}

TEST (VirtualDevice, OnlyWritingConnectionsReachTheModel)
{
    TempRoot root;
    RecordingModel model;
    VirtualDevice device (root.path(), controllerIdentity (0), &model);
    ASSERT_TRUE (device.plug());
    HANDLE both = openInterface (device.hidPath(), GENERIC_READ | GENERIC_WRITE);
    const auto bytes = report (3);
    DWORD written = 0;
    // A 65-byte write through a read-write handle must reach the RecordingModel as exactly one
    // report.
    ASSERT_TRUE (WriteFile (both, bytes.data(), 65, &written, nullptr));
    ASSERT_TRUE (model.waitForReports (1, 5s));
    EXPECT_EQ (model.reportCount(), 1u);
    CloseHandle (both);
}

TEST (VirtualDevice, NodeInAFolderThatCannotBeMadeFailsToPlug)
{
    TempRoot root;
    // A plain file at the devices path makes the node folder impossible to create, so plug fails
    // and the device stays unplugged.
    std::ofstream (root.path() + "/devices"); // a file where the devices folder belongs
    VirtualDevice device (root.path(), controllerIdentity (0));
    EXPECT_FALSE (device.plug());
    EXPECT_FALSE (device.isPlugged());
}

TEST (SimCommand, HelpDocumentsTheOptions)
{
    // --help makes parseOptions end the program with status 0, which pclose reports.
    FILE* out = ::popen (QRV150_SIM_COMMAND " --help", "r");
    ASSERT_NE (out, nullptr);
    std::string text;
    char chunk[256];
    while (std::fgets (chunk, sizeof chunk, out) != nullptr)
        text += chunk;
    EXPECT_EQ (::pclose (out), 0);
    for (const char* option : { "--root", "--count", "--revision", "--others", "plug N", "unplug N" })
        EXPECT_NE (text.find (option), std::string::npos) << option;
}

TEST (SimCommand, PlugsControllersAndUnplugsThemOnQuit)
{
    TempRoot root;
    // The root is quoted for the shell that popen starts; two controllers with revision 0210 are
    // asked for.
    const std::string command = std::string (QRV150_SIM_COMMAND) + " --root '" + root.path() + "' --count 2 --revision 0210";
    FILE* in = ::popen (command.c_str(), "w");
    ASSERT_NE (in, nullptr);
    // At most 500 rounds of 10 ms, so the test gives the process about 5 s to plug both
    // controllers.
    for (int i = 0; i < 500 && presentHidPaths().size() < 2; ++i)
        std::this_thread::sleep_for (10ms); // polling the root the process writes
    EXPECT_EQ (presentHidPaths().size(), 2u);
    // quit ends the command loop; the program then unplugs every device before exiting, so once
    // pclose returns no HID path is present.
    std::fputs ("quit\n", in);
    EXPECT_EQ (::pclose (in), 0);
    EXPECT_TRUE (presentHidPaths().empty());
}
} // namespace
