// What every device open reads from the root, kept in memory until something
// below devices/ changes: each node's HID interface path and presence, and its
// report descriptor and attributes.
//
// An inotify instance watches the root, devices/, every node folder and its hid/
// folder. A query first drains it without waiting (one system call when nothing
// changed); any event, or another root, makes it read the nodes afresh. The
// kernel queues an event before the system call that made the change returns, so
// no answer predates a change that had completed when the query began.
#pragma once

#include "ReportDescriptor.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace winport
{
// The files of a node's HID interface that the HID class reads on each open.
struct NodeHidFiles
{
    bool described = false; // the report descriptor was read and parsed
    hid::ReportLayout layout;
    std::string attributes; // first line of hid/attributes; empty when unreadable
};

// Within one Windows call the queries share one look at the nodes: the first
// drains the watch, later ones in the same thread answer from what it found.
class DeviceNodesScope
{
public:
    DeviceNodesScope();
    ~DeviceNodesScope();
    DeviceNodesScope (const DeviceNodesScope&) = delete;
    DeviceNodesScope& operator= (const DeviceNodesScope&) = delete;
};

// False when the index cannot answer (no devices/ folder, no inotify): the
// caller then reads the files itself.
bool indexedNodeByHidPath (const std::string& path, std::optional<std::string>& node);
bool indexedNodePresence (const std::string& name, bool& present);

// The node's HID files, from the index or, when it cannot answer, read now.
std::shared_ptr<const NodeHidFiles> nodeHidFiles (const std::string& name);

// Changes whenever the index reads the nodes afresh; 0 while it cannot answer.
uint64_t deviceNodesGeneration();
} // namespace winport
