#include "SharedWriteConnection.h"

#include "DeviceNodeIndex.h"

#include <unistd.h>

#include <map>
#include <mutex>

namespace winport
{
namespace
{
// Connections of the newest generation of the device nodes seen, by socket path.
struct SharedConnections
{
    std::mutex lock;
    uint64_t generation = 0;
    std::map<std::string, std::shared_ptr<DeviceConnection>> bySocket;
};

SharedConnections& sharedConnections()
{
    // Never destroyed: threads may still use it while the process exits.
    static auto* instance = new SharedConnections();
    return *instance;
}

std::shared_ptr<DeviceConnection> connectNew (const std::function<int()>& connect)
{
    const int fd = connect();
    return fd < 0 ? nullptr : std::make_shared<DeviceConnection> (fd);
}

// The shared connection of a generation, when there is one; null otherwise.
std::shared_ptr<DeviceConnection> findShared (SharedConnections& shared, const std::string& socketPath, uint64_t generation)
{
    std::lock_guard<std::mutex> guard (shared.lock);
    if (generation > shared.generation) // the nodes changed: start afresh
    {
        shared.bySocket.clear();
        shared.generation = generation;
    }
    auto found = shared.bySocket.find (socketPath);
    return generation == shared.generation && found != shared.bySocket.end() ? found->second : nullptr;
}
} // namespace

DeviceConnection::~DeviceConnection()
{
    ::close (fd);
}

std::shared_ptr<DeviceConnection> sharedWriteConnection (const std::string& socketPath, const std::function<int()>& connect)
{
    const uint64_t generation = deviceNodesGeneration();
    if (generation == 0) // nothing tells when the device changes: no sharing
        return connectNew (connect);

    auto& shared = sharedConnections();
    if (auto found = findShared (shared, socketPath, generation))
        return found;
    // Connecting may wait for a device that does not accept: not under the lock.
    auto made = connectNew (connect);
    std::lock_guard<std::mutex> guard (shared.lock);
    if (made != nullptr && generation == shared.generation)
        shared.bySocket[socketPath] = made;
    return made;
}

void forgetSharedWriteConnection (const std::shared_ptr<DeviceConnection>& connection)
{
    auto& shared = sharedConnections();
    std::lock_guard<std::mutex> guard (shared.lock);
    for (auto entry = shared.bySocket.begin(); entry != shared.bySocket.end(); ++entry)
        if (entry->second == connection)
        {
            shared.bySocket.erase (entry);
            return;
        }
}
} // namespace winport
