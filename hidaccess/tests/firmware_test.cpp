// The controller's firmware revision from the hardware IDs of present device nodes.
#include <qrv150hid.h>
#include <qrv150sim/TempRoot.h>
#include <qrv150sim/VirtualDevice.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// One virtual device node: the hardware IDs it reports, and whether it stays plugged after being
// plugged once.
struct Node
{
    std::vector<std::string> hardwareIds;
    bool present;
};

struct RevisionCase
{
    const char* name;
    std::vector<Node> nodes;
    int deviceType;
    int count;
    // The last entry is the -7 fill value and must stay untouched, which shows that the call wrote
    // no more than count entries.
    std::vector<int> expected;  // the whole array after the call, count + 1 entries
};

// The ID form a revision is read from: the four characters after REV_ and nothing after them.
const std::string prefix = "USB\\VID_7C5D&PID_0026&REV_";

Node controller (const std::string& revision, bool present = true)
{
    // The ID with the revision is listed first, followed by the same ID without one.
    return { { prefix + revision, "USB\\VID_7C5D&PID_0026" }, present };
}

class FirmwareRevisionTest : public ::testing::TestWithParam<RevisionCase>
{
protected:
    qrv150sim::TempRoot root;
    std::vector<std::unique_ptr<qrv150sim::VirtualDevice>> devices;
};
} // namespace

TEST_P (FirmwareRevisionTest, ReadsPresentControllersInNodeOrder)
{
    const RevisionCase& row = GetParam();
    for (size_t i = 0; i < row.nodes.size(); ++i)
    {
        qrv150sim::DeviceIdentity identity = qrv150sim::controllerIdentity ((int) i);
        identity.hardwareIds = row.nodes[i].hardwareIds;
        devices.push_back (std::make_unique<qrv150sim::VirtualDevice> (root.path(), identity));
        ASSERT_TRUE (devices.back()->plug());
        // An absent node has been plugged once and then unplugged, so it exists but is not
        // present.
        if (! row.nodes[i].present)
            devices.back()->unplug();
    }
    // Each slot starts at -7, so slots the call leaves alone show as -7, not as 0.
    std::vector<int> revisions ((size_t) row.count + 1, -7);
    HID_GetFirmwareVersion (row.deviceType, revisions.data(), row.count);
    EXPECT_EQ (revisions, row.expected);
}

// "0102" reads as 102, and "01A2" stops at the letter, giving 1. "ABCD" gives 0, and a lower-case
// ID still matches. Absent nodes are skipped, and slots beyond the present controllers get 0. IDs
// longer or shorter than four revision characters, another product, and device type 0 or -1 all
// give 0. A count of 0 writes nothing.
INSTANTIATE_TEST_SUITE_P (
    HardwareIds, FirmwareRevisionTest,
    ::testing::Values (
        RevisionCase { "Revision0102", { controller ("0102") }, 38, 2, { 102, 0, -7 } },
        RevisionCase { "Revision0210", { controller ("0210") }, 38, 1, { 210, -7 } },
        RevisionCase { "LowerCaseId", { { { "usb\\vid_7c5d&pid_0026&rev_0102" }, true } }, 38, 1, { 102, -7 } },
        RevisionCase { "DigitsUpToALetter", { controller ("01A2") }, 38, 1, { 1, -7 } },
        RevisionCase { "NoDigits", { controller ("ABCD") }, 38, 1, { 0, -7 } },
        RevisionCase { "AbsentNode", { controller ("0102", false) }, 38, 2, { 0, 0, -7 } },
        RevisionCase { "AbsentThenPresent", { controller ("0101", false), controller ("0102") }, 38, 2, { 102, 0, -7 } },
        RevisionCase { "TwoControllersCountOne", { controller ("0102"), controller ("0103") }, 38, 1, { 102, -7 } },
        RevisionCase { "TwoControllersCountTwo", { controller ("0102"), controller ("0103") }, 38, 2, { 102, 103, -7 } },
        RevisionCase { "LongerIdNotTaken", { { { prefix + "0102&MI_00" }, true } }, 38, 1, { 0, -7 } },
        RevisionCase { "ShorterIdNotTaken", { { { prefix + "010" }, true } }, 38, 1, { 0, -7 } },
        RevisionCase { "OtherProductNotTaken", { { { "USB\\VID_7C5D&PID_0027&REV_0102" }, true } }, 38, 1, { 0, -7 } },
        RevisionCase { "DeviceTypeZero", { controller ("0102") }, 0, 2, { 0, 0, -7 } },
        RevisionCase { "DeviceTypeNone", { controller ("0102") }, -1, 1, { 0, -7 } },
        RevisionCase { "CountZeroWritesNothing", { controller ("0102") }, 38, 0, { -7 } }),
    [] (const ::testing::TestParamInfo<RevisionCase>& info) { return std::string (info.param.name); });

TEST (FirmwareRevision, NegativeCountWritesNothing)
{
    qrv150sim::TempRoot root;
    int revision = -7;
    // A negative count, like a count of 0, leaves the single int untouched.
    HID_GetFirmwareVersion (38, &revision, -1);
    EXPECT_EQ (revision, -7);
}
