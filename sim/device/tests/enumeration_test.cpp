// Device nodes as the setup API, the configuration manager and the HID class
// report them: order, presence, hardware IDs, attributes.
#include "DeviceTestSupport.h"

#include <cfgmgr32.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace devicetest;
using qrv150sim::controllerIdentity;
using qrv150sim::otherVendorIdentity;
using qrv150sim::TempRoot;
using qrv150sim::VirtualDevice;

namespace
{
// Filled by allNodes for each device node: its hardware IDs in registry order, and the
// configuration manager's answer when asked for that node's status.
struct NodeState
{
    std::vector<std::string> hardwareIds;
    // This is the return code of CM_Get_DevNode_Status, not the status bits: CR_SUCCESS for a
    // plugged node and CR_NO_SUCH_DEVNODE for an unplugged one in the tests below.
    CONFIGRET status;
};

// Every node of the root through DIGCF_ALLCLASSES, in the setup API's order.
std::vector<NodeState> allNodes()
{
    std::vector<NodeState> nodes;
    // With no class GUID and DIGCF_ALLCLASSES but no DIGCF_PRESENT, the set includes nodes that
    // are not present, which is how the absent-node test still sees an unplugged controller.
    HDEVINFO set = SetupDiGetClassDevsA (nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
    EXPECT_NE (set, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA info {};
    info.cbSize = sizeof info;
    // The loop ends at the first failing index. The check after the loop requires that failure to
    // be ERROR_NO_MORE_ITEMS, so an enumeration that stops on another error fails the test.
    for (DWORD i = 0; SetupDiEnumDeviceInfo (set, i, &info); ++i)
    {
        DWORD type = 0, required = 0;
        // This is the usual two-call pattern. The first call, with no buffer, must fail with
        // ERROR_INSUFFICIENT_BUFFER and report the size. The second call fills a buffer of exactly
        // that size.
        EXPECT_FALSE (SetupDiGetDeviceRegistryPropertyA (set, &info, SPDRP_HARDWAREID, &type, nullptr, 0, &required));
        EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_INSUFFICIENT_BUFFER));
        std::vector<char> buffer (required);
        EXPECT_TRUE (SetupDiGetDeviceRegistryPropertyA (set, &info, SPDRP_HARDWAREID, &type,
                                                        reinterpret_cast<PBYTE> (buffer.data()), required, nullptr));
        EXPECT_EQ (type, static_cast<DWORD> (REG_MULTI_SZ));
        NodeState node;
        // A REG_MULTI_SZ holds NUL-terminated strings followed by one more NUL. Each step skips a
        // string and its terminator, and the loop stops at the empty string. For example,
        // "A\0B\0\0" gives {"A", "B"}.
        for (const char* s = buffer.data(); *s != '\0'; s += std::strlen (s) + 1)
            node.hardwareIds.emplace_back (s);
        ULONG status = 0, problem = 0;
        // The status and problem bits are dropped; only whether the node is still known to the
        // configuration manager is recorded.
        node.status = CM_Get_DevNode_Status (&status, &problem, info.DevInst, 0);
        nodes.push_back (node);
    }
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_NO_MORE_ITEMS));
    SetupDiDestroyDeviceInfoList (set);
    return nodes;
}

// The controllers are plugged in the order second, other, first, but the listing is expected as
// other, first, second. That shows the order comes from the node names and not from when each
// device was plugged.
TEST (Enumeration, InterfacesAreListedInByteOrderOfNodeNamesNotPlugOrder)
{
    TempRoot root;
    VirtualDevice second (root.path(), controllerIdentity (1));
    VirtualDevice other (root.path(), otherVendorIdentity (0));
    VirtualDevice first (root.path(), controllerIdentity (0));
    for (auto* device : { &second, &other, &first })
        ASSERT_TRUE (device->plug());

    EXPECT_EQ (presentHidPaths(), (std::vector<std::string> { other.hidPath(), first.hidPath(), second.hidPath() }));
}

TEST (Enumeration, PresenceDecidesWhetherAnInterfaceIsListed)
{
    TempRoot root;
    VirtualDevice first (root.path(), controllerIdentity (0));
    VirtualDevice second (root.path(), controllerIdentity (1));
    ASSERT_TRUE (first.plug());
    ASSERT_TRUE (second.plug());
    // After the unplug only the second controller is listed. Plugging the first again brings the
    // count back to two; the order is not checked there.
    first.unplug();
    EXPECT_EQ (presentHidPaths(), std::vector<std::string> { second.hidPath() });

    // Plugged again, it is listed again.
    ASSERT_TRUE (first.plug());
    EXPECT_EQ (presentHidPaths().size(), 2u);
}

TEST (Enumeration, AllClassesListsAbsentNodesWhichTheConfigurationManagerReportsGone)
{
    TempRoot root;
    // The second argument sets the revision, which shows up as the REV_ part of the first hardware
    // ID.
    VirtualDevice first (root.path(), controllerIdentity (0, "0102"));
    VirtualDevice second (root.path(), controllerIdentity (1, "0210"));
    ASSERT_TRUE (first.plug());
    ASSERT_TRUE (second.plug());
    // The second controller is unplugged but still enumerated, because allNodes does not ask for
    // present nodes only; only its configuration manager status tells it apart.
    second.unplug();

    const auto nodes = allNodes();
    ASSERT_EQ (nodes.size(), 2u);
    // The most specific ID, with the revision, comes first, followed by the ID without it.
    EXPECT_EQ (nodes[0].hardwareIds, (std::vector<std::string> { "USB\\VID_7C5D&PID_0026&REV_0102", "USB\\VID_7C5D&PID_0026" }));
    EXPECT_EQ (nodes[0].status, static_cast<CONFIGRET> (CR_SUCCESS));
    EXPECT_EQ (nodes[1].hardwareIds.front(), "USB\\VID_7C5D&PID_0026&REV_0210");
    EXPECT_EQ (nodes[1].status, static_cast<CONFIGRET> (CR_NO_SUCH_DEVNODE));
}

TEST (Enumeration, MissingRootGivesEmptySetsAndNoCrash)
{
    TempRoot root;
    ::setenv ("WINPORT_ROOT", (root.path() + "/does-not-exist").c_str(), 1);
    EXPECT_TRUE (presentHidPaths().empty());
    EXPECT_TRUE (allNodes().empty());
    ULONG status = 0, problem = 0;
    EXPECT_NE (CM_Get_DevNode_Status (&status, &problem, 123456, 0), static_cast<CONFIGRET> (CR_SUCCESS));
}

TEST (Enumeration, InterfaceDetailChecksSizesAsOnWindows)
{
    TempRoot root;
    VirtualDevice device (root.path(), controllerIdentity (0));
    ASSERT_TRUE (device.plug());
    GUID hid;
    HidD_GetHidGuid (&hid);
    HDEVINFO set = SetupDiGetClassDevsA (&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data {};
    // A cbSize one byte short of the structure is refused with ERROR_INVALID_USER_BUFFER rather
    // than treated as a smaller structure.
    data.cbSize = sizeof data - 1;
    EXPECT_FALSE (SetupDiEnumDeviceInterfaces (set, nullptr, &hid, 0, &data));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_INVALID_USER_BUFFER));
    data.cbSize = sizeof data;
    ASSERT_TRUE (SetupDiEnumDeviceInterfaces (set, nullptr, &hid, 0, &data));
    // Only one HID interface is present, so index 1 already ends the enumeration.
    EXPECT_FALSE (SetupDiEnumDeviceInterfaces (set, nullptr, &hid, 1, &data));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_NO_MORE_ITEMS));

    DWORD required = 0;
    EXPECT_FALSE (SetupDiGetDeviceInterfaceDetailA (set, &data, nullptr, 0, &required, nullptr));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_INSUFFICIENT_BUFFER));
    // The required size is the 4-byte cbSize field plus the path and its terminating NUL, not
    // sizeof of the detail structure.
    EXPECT_EQ (required, 4 + device.hidPath().size() + 1);
    // Here the structure is a 4-byte cbSize and a one-char path array, padded to 8. That is the
    // value cbSize must hold, whatever the size of the block.
    EXPECT_EQ (sizeof (SP_DEVICE_INTERFACE_DETAIL_DATA_A), 8u);

    std::vector<char> block (required);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*> (block.data());
    detail->cbSize = required; // the whole block is not what cbSize means
    EXPECT_FALSE (SetupDiGetDeviceInterfaceDetailA (set, &data, detail, required, nullptr, nullptr));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_INVALID_USER_BUFFER));
    detail->cbSize = sizeof (SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    // With cbSize correct, a block one byte smaller than the required size is refused as
    // insufficient, so the size check uses the whole path length.
    EXPECT_FALSE (SetupDiGetDeviceInterfaceDetailA (set, &data, detail, required - 1, nullptr, nullptr));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_INSUFFICIENT_BUFFER));
    SP_DEVINFO_DATA info {};
    info.cbSize = sizeof info;
    // Passing info also returns the interface's device node, so its status can be checked to have
    // DN_STARTED set.
    ASSERT_TRUE (SetupDiGetDeviceInterfaceDetailA (set, &data, detail, required, nullptr, &info));
    EXPECT_EQ (std::string (detail->DevicePath), device.hidPath());
    ULONG status = 0, problem = 0;
    EXPECT_EQ (CM_Get_DevNode_Status (&status, &problem, info.DevInst, 0), static_cast<CONFIGRET> (CR_SUCCESS));
    EXPECT_NE (status & DN_STARTED, 0u);
    // Destroying the same list a second time fails with ERROR_INVALID_HANDLE, so the first destroy
    // makes the handle invalid.
    EXPECT_TRUE (SetupDiDestroyDeviceInfoList (set));
    EXPECT_FALSE (SetupDiDestroyDeviceInfoList (set));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_INVALID_HANDLE));
}

TEST (Enumeration, AttributesComeFromTheNode)
{
    TempRoot root;
    VirtualDevice device (root.path(), controllerIdentity (0, "0210"));
    ASSERT_TRUE (device.plug());
    // Access 0 opens a query-only handle. That is enough for HidD_GetAttributes and makes no
    // reading connection.
    HANDLE query = openInterface (device.hidPath(), 0);
    ASSERT_NE (query, INVALID_HANDLE_VALUE);
    HIDD_ATTRIBUTES attributes {};
    attributes.Size = sizeof attributes;
    ASSERT_TRUE (HidD_GetAttributes (query, &attributes));
    EXPECT_EQ (attributes.VendorID, 0x7C5D);
    EXPECT_EQ (attributes.ProductID, 0x0026);
    EXPECT_EQ (attributes.VersionNumber, 0x0210);

    // The handle opened before the unplug is still open, but queries through it now fail with
    // ERROR_DEVICE_NOT_CONNECTED.
    device.unplug();
    EXPECT_FALSE (HidD_GetAttributes (query, &attributes));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_DEVICE_NOT_CONNECTED));
    CloseHandle (query);
}

TEST (Enumeration, GarbledAttributesFailCleanly)
{
    TempRoot root;
    VirtualDevice device (root.path(), controllerIdentity (0));
    ASSERT_TRUE (device.plug());
    // This overwrites the node's attributes file with an incomplete value. The query must then
    // fail instead of returning partly filled attributes.
    std::ofstream (device.nodeFolder() + "/hid/attributes") << "7C5D";
    HANDLE query = openInterface (device.hidPath(), 0);
    HIDD_ATTRIBUTES attributes {};
    EXPECT_FALSE (HidD_GetAttributes (query, &attributes));
    CloseHandle (query);
}
} // namespace
