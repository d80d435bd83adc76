#include "DeviceNodeIndex.h"

#include "DeviceNodes.h"
#include "DeviceTree.h"
#include "Root.h"
#include "TextFile.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <strings.h>
#include <vector>

namespace winport
{
namespace
{
// Anything that can change what a node answers: files and folders coming, going,
// renamed, written or changed in their attributes.
constexpr uint32_t folderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE
                                  | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The root only for devices/ coming or going and the root itself moving.
constexpr uint32_t rootEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF
                                | IN_ONLYDIR;
constexpr size_t descriptorLimit = 65536;

struct IndexedNode
{
    std::string hidPath;
    bool present = false;
    std::shared_ptr<const NodeHidFiles> files; // read on first use
};

std::shared_ptr<const NodeHidFiles> readHidFiles (const std::string& name)
{
    auto files = std::make_shared<NodeHidFiles>();
    const std::string hidFolder = nodeFolder (name) + "/hid";
    std::vector<uint8_t> descriptor;
    files->described = readFileBytes (hidFolder + "/report-descriptor", descriptor, descriptorLimit)
                    && hid::parseReportDescriptor (descriptor.data(), descriptor.size(), files->layout) == hid::ParseError::none;
    files->attributes = readFirstLine (hidFolder + "/attributes").value_or (std::string());
    return files;
}

// A watch that failed because its folder is gone (or was never there) leaves
// nothing unseen: the folder above reports the change. Any other failure does.
bool watch (int inotifyFd, const std::string& folder, uint32_t events)
{
    return ::inotify_add_watch (inotifyFd, folder.c_str(), events) >= 0 || errno == ENOENT || errno == ENOTDIR;
}

// Per thread: inside a DeviceNodesScope, whether the index was already looked at.
thread_local int scopeDepth = 0;
thread_local bool lookedInScope = false;

class DeviceNodeIndex
{
public:
    // Brings the index up to date with `currentRoot`; false when it cannot answer.
    // Called with the lock held.
    bool refresh (const std::string& currentRoot)
    {
        if (scopeDepth > 0 && lookedInScope && currentRoot == root)
            return usable;
        if (currentRoot != root || ! usable || ! nothingChanged())
            rebuild (currentRoot);
        if (scopeDepth > 0)
            lookedInScope = true;
        return usable;
    }

    const IndexedNode* find (const std::string& name)
    {
        auto found = nodes.find (name);
        return found == nodes.end() ? nullptr : &found->second;
    }

    // The first node in byte order whose HID path matches, ignoring letter case.
    std::optional<std::string> nodeByHidPath (const std::string& path) const
    {
        for (const auto& [name, node] : nodes)
            if (::strcasecmp (node.hidPath.c_str(), path.c_str()) == 0)
                return name;
        return std::nullopt;
    }

    std::shared_ptr<const NodeHidFiles> hidFiles (const std::string& name)
    {
        auto found = nodes.find (name);
        if (found == nodes.end())
            return readHidFiles (name);
        if (found->second.files == nullptr)
            found->second.files = readHidFiles (name);
        return found->second.files;
    }

    uint64_t currentGeneration() const { return usable ? generation : 0; }

    std::mutex lock;

private:
    // Consumes the queued events; true when there were none.
    bool nothingChanged()
    {
        alignas (inotify_event) char buffer[4096];
        bool changed = false;
        for (;;)
        {
            const ssize_t length = ::read (inotifyFd, buffer, sizeof buffer);
            if (length > 0)
                changed = true;
            else if (length < 0 && errno == EINTR)
                continue;
            else
                return ! changed && length < 0 && errno == EAGAIN;
        }
    }

    // Watches first, reads after, so that a change during the reading is queued.
    void rebuild (const std::string& newRoot)
    {
        if (inotifyFd >= 0)
            ::close (inotifyFd);
        root = newRoot;
        nodes.clear();
        usable = false;
        inotifyFd = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
        if (inotifyFd < 0)
            return;
        const std::string devicesFolder = root + "/devices";
        bool watched = ::inotify_add_watch (inotifyFd, root.c_str(), rootEvents) >= 0
                    && ::inotify_add_watch (inotifyFd, devicesFolder.c_str(), folderEvents) >= 0;
        for (const auto& name : watched ? listNodeFolders (devicesFolder) : std::vector<std::string>())
        {
            const std::string folder = devicesFolder + "/" + name;
            watched = watched && watch (inotifyFd, folder, folderEvents) && watch (inotifyFd, folder + "/hid", folderEvents);
            nodes[name] = IndexedNode { readTrimmedFirstLine (folder + "/hid/path"), isNodePresent (folder), nullptr };
        }
        if (! watched)
        {
            ::close (inotifyFd);
            inotifyFd = -1;
            nodes.clear();
            return;
        }
        usable = true;
        generation = ++lastGeneration;
    }

    std::string root;
    int inotifyFd = -1;
    bool usable = false;
    uint64_t generation = 0;
    uint64_t lastGeneration = 0;
    std::map<std::string, IndexedNode> nodes; // byte order of the folder names
};

DeviceNodeIndex& nodeIndex()
{
    // Never destroyed: threads may still use it while the process exits.
    static auto* instance = new DeviceNodeIndex();
    return *instance;
}
} // namespace

DeviceNodesScope::DeviceNodesScope()
{
    ++scopeDepth;
}

DeviceNodesScope::~DeviceNodesScope()
{
    if (--scopeDepth == 0)
        lookedInScope = false;
}

bool indexedNodeByHidPath (const std::string& path, std::optional<std::string>& node)
{
    auto& index = nodeIndex();
    std::lock_guard<std::mutex> guard (index.lock);
    if (! index.refresh (rootPath()))
        return false;
    node = index.nodeByHidPath (path);
    return true;
}

bool indexedNodePresence (const std::string& name, bool& present)
{
    auto& index = nodeIndex();
    std::lock_guard<std::mutex> guard (index.lock);
    if (! index.refresh (rootPath()))
        return false;
    const IndexedNode* node = index.find (name);
    present = node != nullptr && node->present;
    return true;
}

std::shared_ptr<const NodeHidFiles> nodeHidFiles (const std::string& name)
{
    auto& index = nodeIndex();
    std::lock_guard<std::mutex> guard (index.lock);
    if (! index.refresh (rootPath()))
        return readHidFiles (name);
    return index.hidFiles (name);
}

uint64_t deviceNodesGeneration()
{
    auto& index = nodeIndex();
    std::lock_guard<std::mutex> guard (index.lock);
    index.refresh (rootPath());
    return index.currentGeneration();
}
} // namespace winport
