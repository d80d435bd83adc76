#include "qrv150sim/VirtualDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace qrv150sim
{
namespace
{
constexpr size_t maxReport = 65536;

bool writeFile (const fs::path& path, const std::string& content)
{
    std::ofstream file (path, std::ios::binary | std::ios::trunc);
    file.write (content.data(), static_cast<std::streamsize> (content.size()));
    return static_cast<bool> (file);
}

std::string lines (const std::vector<std::string>& items)
{
    std::string out;
    for (const auto& item : items)
        out += item + "\n";
    return out;
}

// The address of the Unix socket at `path`. A path longer than sun_path is reached
// through its folder's descriptor, returned in `folder` for the caller to close.
bool socketAddress (const std::string& path, sockaddr_un& address, int& folder)
{
    std::string target = path;
    folder = -1;
    address = {};
    address.sun_family = AF_UNIX;
    if (target.size() >= sizeof address.sun_path)
    {
        const auto slash = path.find_last_of ('/');
        folder = ::open (path.substr (0, slash).c_str(), O_PATH | O_CLOEXEC);
        target = "/proc/self/fd/" + std::to_string (folder) + path.substr (slash);
    }
    if (target.size() >= sizeof address.sun_path)
        return false;
    std::memcpy (address.sun_path, target.c_str(), target.size() + 1);
    return true;
}

// Binds a listening Unix socket, replacing a stale socket file.
int listenSeqPacket (const std::string& path)
{
    const int fd = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address;
    int folder = -1;
    ::unlink (path.c_str());
    const bool ok = socketAddress (path, address, folder)
                 && ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof address) == 0 && ::listen (fd, 64) == 0;
    const int error = errno;
    if (folder >= 0)
        ::close (folder);
    if (! ok)
    {
        ::close (fd);
        errno = error;
        return -1;
    }
    return fd;
}

// True when something accepts connections on the socket at `path`: a live device,
// not the file a device that was killed left behind.
bool socketIsServed (const std::string& path)
{
    std::error_code ignored;
    if (! fs::is_socket (path, ignored))
        return false;
    // Not blocking: a listener whose backlog is full (stopped, say) answers EAGAIN.
    const int fd = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address;
    int folder = -1;
    const bool served = fd >= 0 && socketAddress (path, address, folder)
                     && (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof address) == 0 || errno == EAGAIN);
    if (folder >= 0)
        ::close (folder);
    if (fd >= 0)
        ::close (fd);
    return served;
}

// The device whose server thread this is, so that unplug can tell it is called from
// there (by a model that unplugs the device instead of answering).
thread_local const VirtualDevice* servingDevice = nullptr;
} // namespace

std::string currentRoot()
{
    if (const char* root = std::getenv ("WINPORT_ROOT"); root != nullptr && *root != '\0')
        return root;
    const char* runtime = std::getenv ("XDG_RUNTIME_DIR");
    return std::string ((runtime != nullptr && *runtime != '\0') ? runtime : "/tmp") + "/winport";
}

VirtualDevice::VirtualDevice (std::string root, DeviceIdentity identity, DeviceModel* deviceModel)
    : rootFolder (std::move (root)), id (std::move (identity)), model (deviceModel)
{
}

VirtualDevice::~VirtualDevice()
{
    unplug();
}

std::string VirtualDevice::nodeFolder() const
{
    return rootFolder + "/devices/" + id.nodeName;
}

void VirtualDevice::setModel (DeviceModel* deviceModel)
{
    model.store (deviceModel);
}

void VirtualDevice::setTakingReports (bool taking)
{
    takingReports.store (taking);
    std::lock_guard<std::mutex> guard (lock);
    wakeServer(); // the server thread looks again at which connections it reads
}

void VirtualDevice::wakeServer()
{
    const uint64_t one = 1;
    if (wakeFd >= 0) // not when only the USB device was plugged in
        (void) ! ::write (wakeFd, &one, sizeof one);
}

bool VirtualDevice::isPlugged() const
{
    std::lock_guard<std::mutex> guard (lock);
    return plugged;
}

std::string VirtualDevice::plugError() const
{
    std::lock_guard<std::mutex> guard (lock);
    return failure;
}

// Called with the lock held.
bool VirtualDevice::writeNodeFiles()
{
    return writeUsbFiles() && writeHidFiles (nodeFolder() + "/hid");
}

// Called with the lock held.
bool VirtualDevice::writeUsbFiles()
{
    const fs::path node = nodeFolder();
    return makeFolder (node)
        && writeFiles ({ { node / "hardware-ids", lines (id.effectiveHardwareIds()) }, { node / "usb-path", id.usbPath() + "\n" } });
}

// Called with the lock held.
bool VirtualDevice::writeHidFiles (const std::string& hidFolder)
{
    const fs::path hid = hidFolder;
    char attributes[32];
    std::snprintf (attributes, sizeof attributes, "%04X %04X %04X\n", id.vendorId, id.productId, id.versionNumber());
    const auto descriptor = id.effectiveReportDescriptor();
    return makeFolder (hid)
        && writeFiles ({ { hid / "path", id.hidPath() + "\n" },
                         { hid / "attributes", attributes },
                         { hid / "report-descriptor", std::string (descriptor.begin(), descriptor.end()) } });
}

// Called with the lock held.
bool VirtualDevice::makeFolder (const std::string& folder)
{
    std::error_code error;
    fs::create_directories (folder, error);
    if (error)
        failure = "cannot make " + folder + ": " + error.message();
    return ! error;
}

// Called with the lock held.
bool VirtualDevice::writeFiles (const std::vector<std::pair<std::string, std::string>>& files)
{
    for (const auto& [path, content] : files)
        if (! writeFile (path, content))
        {
            failure = "cannot write " + path + ": " + std::strerror (errno);
            return false;
        }
    return true;
}

// Called with the lock held: a node another device serves is left alone, files and all.
bool VirtualDevice::refuseServedNode()
{
    const std::string socket = nodeFolder() + "/hid/socket";
    if (! socketIsServed (socket))
        return false;
    failure = "another device already serves " + socket + " (another qrv150-sim on the same root?)";
    return true;
}

bool VirtualDevice::createNode()
{
    std::lock_guard<std::mutex> guard (lock);
    return plugged || (! refuseServedNode() && writeNodeFiles());
}

bool VirtualDevice::plug()
{
    if (isPlugged())
        return true;
    if (server.joinable())
        server.join(); // the thread of a device that unplugged itself
    std::lock_guard<std::mutex> guard (lock);
    if (refuseServedNode() || ! writeNodeFiles())
        return false;
    const std::string socket = nodeFolder() + "/hid/socket";
    listenFd = listenSeqPacket (socket);
    if (listenFd < 0)
        failure = "cannot listen on " + socket + ": " + std::strerror (errno);
    wakeFd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (listenFd < 0 || wakeFd < 0)
    {
        closeConnections();
        return false;
    }
    // Clients that connect before the server thread runs wait in the backlog.
    plugged = writeFiles ({ { nodeFolder() + "/present", "" } });
    if (! plugged)
    {
        closeConnections();
        return false;
    }
    startServing();
    return plugged;
}

// Called with the lock held, the socket already listening.
void VirtualDevice::startServing()
{
    stopping = false;
    server = std::thread ([this] { serve(); });
}

bool VirtualDevice::plugUsbDevice()
{
    if (isPlugged())
        return false;
    if (server.joinable())
        server.join(); // the thread of a device that unplugged itself
    std::lock_guard<std::mutex> guard (lock);
    if (refuseServedNode())
        return false;
    std::error_code ignored;
    fs::remove_all (fs::path (nodeFolder()) / "hid", ignored); // left from an earlier plug
    plugged = writeUsbFiles() && writeFiles ({ { nodeFolder() + "/present", "" } });
    return plugged;
}

bool VirtualDevice::plugHidInterface()
{
    std::lock_guard<std::mutex> guard (lock);
    if (! plugged || listenFd >= 0)
        return false;
    // Made complete under another name, then renamed: the interface appears whole.
    const fs::path node = nodeFolder();
    const fs::path arriving = node / "hid-arriving";
    std::error_code error;
    fs::remove_all (arriving, error);
    if (! writeHidFiles (arriving.string()))
        return false;
    listenFd = listenSeqPacket ((arriving / "socket").string());
    wakeFd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    fs::rename (arriving, node / "hid", error);
    if (listenFd < 0 || wakeFd < 0 || error)
    {
        failure = "cannot serve the HID interface in " + arriving.string();
        closeConnections();
        return false;
    }
    startServing();
    return true;
}

void VirtualDevice::unplug()
{
    bool wasPlugged = false;
    {
        std::lock_guard<std::mutex> guard (lock);
        wasPlugged = plugged;
        if (plugged)
        {
            plugged = false;
            std::error_code ignored;
            fs::remove (fs::path (nodeFolder()) / "present", ignored);
            stopping = true;
            wakeServer();
        }
    }
    // The server thread cannot join itself; it ends after the model's callback, and
    // the next plug, unplug or the destructor joins it.
    if (servingDevice != this && server.joinable())
        server.join();
    if (wasPlugged)
        endServing();
}

void VirtualDevice::endServing()
{
    std::lock_guard<std::mutex> guard (lock);
    closeConnections();
    std::error_code ignored;
    fs::remove (fs::path (nodeFolder()) / "hid" / "socket", ignored);
    readersChanged.notify_all();
}

void VirtualDevice::removeNode()
{
    unplug();
    std::error_code ignored;
    fs::remove_all (nodeFolder(), ignored);
}

// Called with the lock held.
void VirtualDevice::closeConnections()
{
    for (const auto& connection : connections)
        ::close (connection.fd);
    connections.clear();
    for (int* fd : { &listenFd, &wakeFd })
        if (*fd >= 0)
        {
            ::close (*fd);
            *fd = -1;
        }
}

size_t VirtualDevice::sendInputReport (const uint8_t* report, size_t length)
{
    std::lock_guard<std::mutex> guard (lock);
    size_t delivered = 0;
    for (const auto& connection : connections)
        if (connection.access > 0 && (connection.access & 1) != 0
            && ::send (connection.fd, report, length, MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t> (length))
            ++delivered;
    return delivered;
}

size_t VirtualDevice::readerCount() const
{
    return countConnections (1);
}

size_t VirtualDevice::writerCount() const
{
    return countConnections (2);
}

size_t VirtualDevice::countConnections (int accessBit) const
{
    std::lock_guard<std::mutex> guard (lock);
    size_t count = 0;
    for (const auto& connection : connections)
        count += (connection.access > 0 && (connection.access & accessBit) != 0) ? 1 : 0;
    return count;
}

size_t VirtualDevice::readersOpened() const
{
    std::lock_guard<std::mutex> guard (lock);
    return openedForReading;
}

bool VirtualDevice::waitForReaders (size_t count, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        if (readerCount() >= count)
            return true;
        std::unique_lock<std::mutex> guard (lock);
        if (readersChanged.wait_until (guard, deadline) == std::cv_status::timeout)
        {
            guard.unlock();
            return readerCount() >= count;
        }
    }
}

void VirtualDevice::serve()
{
    servingDevice = this;
    std::vector<pollfd> watched;
    while (! stopping)
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            watched.assign ({ { wakeFd, POLLIN, 0 }, { listenFd, POLLIN, 0 } });
            const bool taking = takingReports.load();
            for (const auto& connection : connections)
                if (taking || connection.access < 0 || (connection.access & 2) == 0)
                    watched.push_back ({ connection.fd, POLLIN, 0 });
        }
        if (::poll (watched.data(), watched.size(), -1) < 0)
            continue;
        if (stopping)
            return;
        if ((watched[0].revents & POLLIN) != 0)
        {
            uint64_t wakes;
            (void) ! ::read (wakeFd, &wakes, sizeof wakes);
        }
        if ((watched[1].revents & POLLIN) != 0)
            acceptConnection();
        for (size_t i = 2; i < watched.size() && ! stopping; ++i) // a model may have unplugged the device
            if (watched[i].revents != 0)
                handleMessage (watched[i].fd);
    }
}

void VirtualDevice::acceptConnection()
{
    const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    std::lock_guard<std::mutex> guard (lock);
    connections.push_back ({ fd, -1 });
}

// One message of a connection: its access byte first, then output reports. Only
// the server thread adds or removes connections.
void VirtualDevice::handleMessage (int fd)
{
    // Under the lock that setTakingReports takes: once it has returned, no report
    // written after it is read, even one that arrived with the wake-up.
    std::unique_lock<std::mutex> guard (lock);
    auto found = std::find_if (connections.begin(), connections.end(), [fd] (const Connection& c) { return c.fd == fd; });
    if (found == connections.end())
        return;
    Connection& connection = *found;
    if (connection.access >= 0 && (connection.access & 2) != 0 && ! takingReports.load())
        return;
    message.resize (maxReport);
    const ssize_t length = ::recv (fd, message.data(), message.size(), MSG_DONTWAIT);
    if (length < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (length <= 0)
    {
        ::close (connection.fd);
        connections.erase (found);
        readersChanged.notify_all();
        return;
    }
    if (connection.access < 0)
    {
        connection.access = message[0] & 3;
        openedForReading += (connection.access & 1) != 0 ? 1 : 0;
        readersChanged.notify_all();
        return;
    }
    const bool writes = (connection.access & 2) != 0;
    guard.unlock();
    if (DeviceModel* current = model.load(); current != nullptr && writes)
        current->onOutputReport (*this, message.data(), static_cast<size_t> (length));
}
} // namespace qrv150sim
