#include "DeviceWatcher.h"

#include "DeviceNodes.h"
#include "DeviceNotification.h"
#include "Root.h"
#include "WindowTable.h"

#include <dbt.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace winport
{
namespace
{
constexpr uint32_t devicesFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF
                                         | IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t nodeFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
// While devices/ is missing, the root is watched for its creation.
constexpr uint32_t rootFolderEvents = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;
// While the root itself is missing, look for it this often.
constexpr int missingRootPollMs = 100;

// One `present` file that came or went, in the order the kernel reported it.
struct PresenceChange
{
    std::string node;
    bool present;
};

// What one batch of inotify events told.
struct Batch
{
    std::vector<PresenceChange> changes;
    // Something in devices/ came or went (folders, `present`, devices/ itself).
    bool devicesTouched = false;
};

// Watches one root's devices/ on a thread of its own from construction to destruction.
class DeviceWatcher
{
public:
    explicit DeviceWatcher (std::string rootToWatch)
        : root (std::move (rootToWatch)),
          devicesFolder (root + "/devices"),
          inotifyFd (inotify_init1 (IN_NONBLOCK | IN_CLOEXEC)),
          stopFd (eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
        // The first reading is made before the constructor returns, so that any plug
        // after the window or registration that started us is announced.
        arm();
        known = readNodes();
        thread = std::thread ([this] { run(); });
    }

    ~DeviceWatcher()
    {
        const eventfd_t one = 1;
        [[maybe_unused]] auto written = write (stopFd, &one, sizeof one);
        thread.join();
        close (inotifyFd);
        close (stopFd);
    }

    const std::string& watchedRoot() const { return root; }

private:
    void run()
    {
        for (;;)
        {
            pollfd fds[2] = { { inotifyFd, POLLIN, 0 }, { stopFd, POLLIN, 0 } };
            const bool watching = devicesWatch >= 0 || rootWatch >= 0;
            const int ready = poll (fds, 2, watching ? -1 : missingRootPollMs);
            if (ready < 0 && errno != EINTR)
                return;
            if ((fds[1].revents & POLLIN) != 0)
                return;

            Batch batch;
            drainEvents (batch);
            if (devicesWatch < 0)
                arm();
            announce (batch);
        }
    }

    // Watches devices/ or, while it is missing, the root for its creation; the
    // second look at devices/ closes the gap between the two.
    void arm()
    {
        devicesWatch = inotify_add_watch (inotifyFd, devicesFolder.c_str(), devicesFolderEvents);
        if (devicesWatch < 0 && rootWatch < 0)
        {
            rootWatch = inotify_add_watch (inotifyFd, root.c_str(), rootFolderEvents);
            devicesWatch = inotify_add_watch (inotifyFd, devicesFolder.c_str(), devicesFolderEvents);
        }
        if (devicesWatch >= 0 && rootWatch >= 0)
        {
            inotify_rm_watch (inotifyFd, rootWatch);
            rootWatch = -1;
        }
    }

    // Reads the present nodes, watching each node folder first so that no `present`
    // created after the reading goes unseen.
    PresentNodes readNodes()
    {
        PresentNodes nodes;
        for (const auto& name : listNodeFolders (devicesFolder))
        {
            const std::string nodeFolder = devicesFolder + "/" + name;
            const int watch = inotify_add_watch (inotifyFd, nodeFolder.c_str(), nodeFolderEvents);
            if (watch >= 0)
                nodeWatches[watch] = name;
            if (auto node = readPresentNode (nodeFolder))
                nodes.emplace (name, std::move (*node));
        }
        return nodes;
    }

    // Consumes the pending events, noting each `present` file that came or went.
    void drainEvents (Batch& batch)
    {
        alignas (inotify_event) char buffer[16384];
        for (;;)
        {
            const ssize_t length = read (inotifyFd, buffer, sizeof buffer);
            if (length <= 0)
                return;
            for (ssize_t offset = 0; offset < length;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + offset);
                noteEvent (*event, batch);
                offset += static_cast<ssize_t> (sizeof (inotify_event) + event->len);
            }
        }
    }

    // Folders that come or go are left to the reading that follows each batch.
    void noteEvent (const inotify_event& event, Batch& batch)
    {
        if (event.wd < 0)
        {
            batch.devicesTouched = true; // queue overflow: anything may have changed
            return;
        }
        if (event.wd == rootWatch)
        {
            if ((event.mask & IN_IGNORED) != 0)
                rootWatch = -1;
            else if (event.len > 0 && std::strcmp (event.name, "devices") == 0)
                batch.devicesTouched = true;
            return;
        }
        if (event.wd == devicesWatch)
        {
            batch.devicesTouched = true;
            if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0)
                forgetDevicesWatch();
            return;
        }

        auto node = nodeWatches.find (event.wd);
        if (node == nodeWatches.end())
            return;
        const bool came = (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0;
        const bool went = (event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0;
        if (event.len > 0 && std::strcmp (event.name, "present") == 0 && (came || went))
        {
            batch.changes.push_back ({ node->second, came });
            batch.devicesTouched = true;
        }
        // A HID interface that comes or goes while its USB device stays: the reading
        // after the batch tells which interface changed.
        if (event.len > 0 && std::strcmp (event.name, "hid") == 0 && (came || went))
            batch.devicesTouched = true;
        if ((event.mask & IN_IGNORED) != 0)
            nodeWatches.erase (node);
    }

    void forgetDevicesWatch()
    {
        if (devicesWatch >= 0)
            inotify_rm_watch (inotifyFd, devicesWatch);
        devicesWatch = -1;
    }

    // Applies the changes in the order they happened, so that a plug and unplug seen
    // in one batch still give an arrival and a removal; then a fresh reading catches
    // what no event told (new node folders, a folder gone, a lost event).
    // DBT_DEVNODES_CHANGED follows every batch that touched devices/, even one that
    // changed nothing known here: a change made before a folder's watch was in place
    // is then still followed by a notice, after which readers see the new state.
    void announce (const Batch& batch)
    {
        std::vector<DeviceInterfaceEvent> events;
        bool nodesChanged = batch.devicesTouched;
        for (const auto& change : batch.changes)
            nodesChanged |= apply (change, events);

        PresentNodes now = readNodes();
        const auto missed = interfaceEventsBetween (known, now);
        events.insert (events.end(), missed.begin(), missed.end());
        nodesChanged |= ! sameNodes (known, now);
        known = std::move (now);

        for (const auto& event : events)
            deliverDeviceInterfaceEvent (event);
        if (nodesChanged)
            windowTable().sendToTopLevelWindows (WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    }

    bool apply (const PresenceChange& change, std::vector<DeviceInterfaceEvent>& events)
    {
        auto found = known.find (change.node);
        if (change.present && found == known.end())
        {
            const PresentNode node = readNodeInterfaces (devicesFolder + "/" + change.node);
            addInterfaceEvents (events, DBT_DEVICEARRIVAL, node);
            known.emplace (change.node, node);
            return true;
        }
        if (! change.present && found != known.end())
        {
            addInterfaceEvents (events, DBT_DEVICEREMOVECOMPLETE, found->second);
            known.erase (found);
            return true;
        }
        return false;
    }

    static bool sameNodes (const PresentNodes& a, const PresentNodes& b)
    {
        return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const auto& x, const auto& y) {
            return x.first == y.first && x.second.usbPath == y.second.usbPath && x.second.hidPath == y.second.hidPath;
        });
    }

    const std::string root;
    const std::string devicesFolder;
    const int inotifyFd;
    const int stopFd;
    int devicesWatch = -1;
    int rootWatch = -1;
    std::map<int, std::string> nodeWatches;
    PresentNodes known;
    std::thread thread;
};

struct WatcherState
{
    std::mutex watcherLock;
    std::unique_ptr<DeviceWatcher> watcher;
};

WatcherState& watcherState()
{
    static auto* state = new WatcherState();
    return *state;
}

bool deviceEventsNeeded()
{
    return windowTable().hasTopLevelWindows() || hasDeviceNotifications();
}
} // namespace

void updateDeviceWatcher()
{
    auto& state = watcherState();
    std::lock_guard<std::mutex> lock (state.watcherLock);
    if (! deviceEventsNeeded())
    {
        state.watcher.reset();
        return;
    }

    const std::string root = rootPath();
    if (state.watcher != nullptr && state.watcher->watchedRoot() == root)
        return;
    state.watcher.reset();
    state.watcher = std::make_unique<DeviceWatcher> (root);
}
} // namespace winport
