#include "SharedWriteConnection.h"

#include "DeviceNodeIndex.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace winport
{
namespace
{
// The connection of one socket. Connecting is serialised on it, so one socket
// never has two shared connections made at the same time.
struct SocketEntry
{
    std::mutex lock;
    uint64_t generation = 0; // of the device nodes when `connection` was made
    std::shared_ptr<DeviceConnection> connection;
};

struct SharedConnections
{
    std::mutex lock;
    uint64_t generation = 0; // the newest seen
    std::map<std::string, std::shared_ptr<SocketEntry>> bySocket;
};

SharedConnections& sharedConnections()
{
    // Never destroyed: threads may still use it while the process exits.
    static auto* instance = new SharedConnections();
    return *instance;
}

// The socket's entry and the generation to use it with. When the nodes changed,
// the entries that no thread holds go, with their connections.
std::shared_ptr<SocketEntry> entryOf (const std::string& socketPath, uint64_t& generation)
{
    auto& shared = sharedConnections();
    std::lock_guard<std::mutex> guard (shared.lock);
    if (generation > shared.generation)
    {
        shared.generation = generation;
        for (auto entry = shared.bySocket.begin(); entry != shared.bySocket.end();)
            entry = entry->second.use_count() == 1 ? shared.bySocket.erase (entry) : std::next (entry);
    }
    // A thread that read the nodes before another did uses what the newer reading
    // allows: connecting now reaches the same socket.
    generation = shared.generation;
    auto& entry = shared.bySocket[socketPath];
    if (entry == nullptr)
        entry = std::make_shared<SocketEntry>();
    return entry;
}

std::shared_ptr<DeviceConnection> connectNew (const std::function<int()>& connect)
{
    const int fd = connect();
    return fd < 0 ? nullptr : std::make_shared<DeviceConnection> (fd);
}
} // namespace

DeviceConnection::~DeviceConnection()
{
    ::close (fd);
}

std::shared_ptr<DeviceConnection> sharedWriteConnection (const std::string& socketPath, const std::function<int()>& connect)
{
    uint64_t generation = deviceNodesGeneration();
    if (generation == 0) // nothing tells when the device changes: no sharing
        return connectNew (connect);

    const auto entry = entryOf (socketPath, generation);
    // Connecting may wait for a device that does not accept: under this socket's
    // lock only.
    std::lock_guard<std::mutex> guard (entry->lock);
    if (entry->generation != generation || (entry->connection != nullptr && entry->connection->closedByDevice))
        entry->connection.reset();
    if (entry->connection == nullptr)
    {
        entry->connection = connectNew (connect);
        entry->generation = generation;
    }
    return entry->connection;
}

void forgetSharedWriteConnection (DeviceConnection& connection)
{
    connection.closedByDevice = true;
}
} // namespace winport
