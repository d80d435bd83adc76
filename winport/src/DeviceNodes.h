// Reading the device nodes of a root: which are present, and their interface paths.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace winport
{
// {4D1E55B2-F16F-11CF-88CB-001111000030}
extern const GUID hidInterfaceClass;
// {A5DCBF10-6530-11D2-901F-00C04FB951ED}
extern const GUID usbDeviceInterfaceClass;

// The interface paths of a present node; empty when it has no such interface.
struct PresentNode
{
    std::string usbPath;
    std::string hidPath;
};

// Present nodes by folder name (byte order).
using PresentNodes = std::map<std::string, PresentNode>;

struct DeviceInterfaceEvent
{
    WPARAM event; // DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE
    GUID interfaceClass;
    std::string path;
};

// Node folder names below `devicesFolder`, in byte order.
std::vector<std::string> listNodeFolders (const std::string& devicesFolder);

// The interface paths written in the node at `nodeFolder`, present or not.
PresentNode readNodeInterfaces (const std::string& nodeFolder);

// True when the node at `nodeFolder` is plugged in: its `present` file exists.
bool isNodePresent (const std::string& nodeFolder);

// The node at `nodeFolder` when its `present` file exists.
std::optional<PresentNode> readPresentNode (const std::string& nodeFolder);

// The events of one node's arrival or removal: its USB interface, then its HID one.
void addInterfaceEvents (std::vector<DeviceInterfaceEvent>& events, WPARAM event, const PresentNode& node);

// Arrivals and removals of interfaces between two readings, node by node in byte
// order. A removal names the paths read when the node was present.
std::vector<DeviceInterfaceEvent> interfaceEventsBetween (const PresentNodes& before, const PresentNodes& after);
} // namespace winport
