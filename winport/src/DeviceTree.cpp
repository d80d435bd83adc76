/*
 * Reads device nodes from the folders below the root's devices/, where each node folder may hold
 * hardware-ids, hid/path and a present file. Presence and HID-path lookups first ask the node
 * index and fall back to the files only when it gives no answer. Device instance numbers come from
 * one process-wide pair of maps under a single mutex, handed out 1, 2, 3 in the order names are
 * first asked for.
 */
#include "DeviceTree.h"

#include "DeviceNodeIndex.h"
#include "DeviceNodes.h"
#include "Root.h"
#include "TextFile.h"

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <mutex>
#include <strings.h>

namespace winport
{
namespace
{
// A trailing CR is stripped and blank lines are dropped. A file that cannot be opened yields an
// empty list.
std::vector<std::string> nonEmptyLines (const std::string& path)
{
    std::ifstream file (path);
    std::vector<std::string> lines;
    for (std::string line; std::getline (file, line);)
    {
        if (! line.empty() && line.back() == '\r')
            line.pop_back();
        if (! line.empty())
            lines.push_back (line);
    }
    return lines;
}

struct InstanceNumbers
{
    std::mutex lock;
    std::map<std::string, DWORD> byName;
    std::map<DWORD, std::string> byNumber;
};

InstanceNumbers& instanceNumbers()
{
    // Never destroyed: threads may still use it while the process exits.
    static auto* instance = new InstanceNumbers();
    return *instance;
}
} // namespace

std::string nodeFolder (const std::string& name)
{
    return rootSubPath ("devices/" + name);
}

bool nodeIsPresent (const std::string& name)
{
    // The index result is used only when indexedNodePresence returns true. Otherwise a node counts
    // as present when its present file exists, whatever the file holds.
    if (bool present = false; indexedNodePresence (name, present))
        return present;
    struct stat info {};
    return ::stat ((nodeFolder (name) + "/present").c_str(), &info) == 0;
}

std::vector<NodeSnapshot> readAllNodes()
{
    DeviceNodesScope oneLook;
    std::vector<NodeSnapshot> nodes;
    for (const auto& name : listNodeFolders (rootSubPath ("devices")))
    {
        const std::string folder = nodeFolder (name);
        nodes.push_back ({ name, nonEmptyLines (folder + "/hardware-ids"), readTrimmedFirstLine (folder + "/hid/path"),
                           nodeIsPresent (name) });
    }
    return nodes;
}

std::optional<std::string> findNodeByHidPath (const std::string& path)
{
    // An empty path never matches and returns before the index or the folders are consulted.
    if (path.empty())
        return std::nullopt;
    if (std::optional<std::string> node; indexedNodeByHidPath (path, node))
        return node;
    // In the fallback scan, the first folder in listing order whose hid/path matches wins.
    for (const auto& name : listNodeFolders (rootSubPath ("devices")))
        if (::strcasecmp (readTrimmedFirstLine (nodeFolder (name) + "/hid/path").c_str(), path.c_str()) == 0)
            return name;
    return std::nullopt;
}

bool readFileBytes (const std::string& path, std::vector<uint8_t>& bytes, size_t limit)
{
    std::ifstream file (path, std::ios::binary);
    if (! file)
        return false;
    // Asking for limit + 1 bytes shows whether the file is too long. With a limit of 4, a 5-byte
    // file gives a gcount of 5, so the call returns false, and the bytes read stay in the vector.
    bytes.resize (limit + 1);
    file.read (reinterpret_cast<char*> (bytes.data()), static_cast<std::streamsize> (bytes.size()));
    bytes.resize (static_cast<size_t> (file.gcount()));
    return bytes.size() <= limit;
}

DWORD deviceInstanceOf (const std::string& name)
{
    auto& numbers = instanceNumbers();
    std::lock_guard<std::mutex> guard (numbers.lock);
    auto found = numbers.byName.find (name);
    if (found != numbers.byName.end())
        return found->second;
    // Entries are never erased, so size + 1 is always new: the first name gets 1 and the second
    // gets 2. No name gets 0.
    const DWORD number = static_cast<DWORD> (numbers.byName.size() + 1);
    numbers.byName.emplace (name, number);
    numbers.byNumber.emplace (number, name);
    return number;
}

// A number never handed out, 0 included, gives nullopt.
std::optional<std::string> nodeOfDeviceInstance (DWORD instance)
{
    auto& numbers = instanceNumbers();
    std::lock_guard<std::mutex> guard (numbers.lock);
    auto found = numbers.byNumber.find (instance);
    if (found == numbers.byNumber.end())
        return std::nullopt;
    return found->second;
}
} // namespace winport
