#include "DeviceWatcher.h"

#include "DeviceNodes.h"
#include "DeviceNotification.h"
#include "Root.h"
#include "WindowTable.h"

#include <dbt.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <set>
#include <string>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace winport
{
namespace
{
constexpr uint32_t devicesFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF
                                         | IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t nodeFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
// While devices/ is missing, look for it this often.
constexpr int missingFolderPollMs = 100;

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
            const int ready = poll (fds, 2, devicesWatch < 0 ? missingFolderPollMs : -1);
            if (ready < 0 && errno != EINTR)
                return;
            if ((fds[1].revents & POLLIN) != 0)
                return;

            std::set<std::string> wentAway;
            drainEvents (wentAway);
            if (devicesWatch < 0)
                arm();
            announceChanges (wentAway);
        }
    }

    bool arm()
    {
        devicesWatch = inotify_add_watch (inotifyFd, devicesFolder.c_str(), devicesFolderEvents);
        return devicesWatch >= 0;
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

    // Consumes the pending events; notes nodes whose `present` (or whole folder) went.
    void drainEvents (std::set<std::string>& wentAway)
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
                noteEvent (*event, wentAway);
                offset += static_cast<ssize_t> (sizeof (inotify_event) + event->len);
            }
        }
    }

    void noteEvent (const inotify_event& event, std::set<std::string>& wentAway)
    {
        const bool gone = (event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0;
        const std::string name = event.len > 0 ? event.name : "";

        if (event.wd == devicesWatch)
        {
            if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0)
                forgetDevicesWatch();
            else if (gone)
                wentAway.insert (name);
            return;
        }

        auto node = nodeWatches.find (event.wd);
        if (node == nodeWatches.end())
            return;
        if (gone && name == "present")
            wentAway.insert (node->second);
        if ((event.mask & IN_IGNORED) != 0)
            nodeWatches.erase (node);
    }

    void forgetDevicesWatch()
    {
        if (devicesWatch >= 0)
            inotify_rm_watch (inotifyFd, devicesWatch);
        devicesWatch = -1;
    }

    void announceChanges (const std::set<std::string>& wentAway)
    {
        PresentNodes now = readNodes();
        const auto events = interfaceEventsBetween (known, now, wentAway);
        known = std::move (now);
        if (events.empty())
            return;

        for (const auto& event : events)
            deliverDeviceInterfaceEvent (event);
        windowTable().postToTopLevelWindows (WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    }

    const std::string root;
    const std::string devicesFolder;
    const int inotifyFd;
    const int stopFd;
    int devicesWatch = -1;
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
