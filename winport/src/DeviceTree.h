// The device nodes of the root as the setup, configuration and HID functions see
// them: hardware IDs, presence, the HID interface and its files.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace winport
{
struct NodeSnapshot
{
    std::string name; // folder name below devices/
    std::vector<std::string> hardwareIds;
    std::string hidPath; // empty without a HID interface
    bool present = false;
};

// nodeIsPresent and findNodeByHidPath answer from the node index (DeviceNodeIndex.h)
// when it can, else from the files.
std::string nodeFolder (const std::string& name);
std::vector<NodeSnapshot> readAllNodes();
bool nodeIsPresent (const std::string& name);

// The node whose HID interface path equals `path`, ignoring letter case as
// Windows does for device paths.
std::optional<std::string> findNodeByHidPath (const std::string& path);

// Whole small file; false when it cannot be read or exceeds `limit` bytes.
bool readFileBytes (const std::string& path, std::vector<uint8_t>& bytes, size_t limit);

// Device instance numbers: stable per node name for the life of the process.
DWORD deviceInstanceOf (const std::string& name);
std::optional<std::string> nodeOfDeviceInstance (DWORD instance);
} // namespace winport
