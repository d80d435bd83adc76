// Write-only opens of a device share one connection to its socket. The device
// sends nothing to a connection that does not read, and each report written
// arrives as one whole message whichever handle wrote it, so the device cannot
// tell the handles apart, as a USB device cannot tell apart the handles open on
// its interface. An open for each report written then costs no connect, access
// byte and close, on either side. The connection is kept until the device nodes
// change (DeviceNodeIndex), which they do when the device is unplugged, or until a
// write on it finds it closed.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace winport
{
// One connection to a device's socket; closed with its last owner.
class DeviceConnection
{
public:
    explicit DeviceConnection (int socket) : fd (socket) {}
    ~DeviceConnection();
    DeviceConnection (const DeviceConnection&) = delete;
    DeviceConnection& operator= (const DeviceConnection&) = delete;

    const int fd;
    std::atomic<bool> closedByDevice { false }; // a write found it closed
};

// The write connection to the socket at `socketPath`: the shared one while it is
// open, else one made by `connect` (a connected descriptor that has sent its
// access byte, or -1 with errno set), which is then shared. Null, with errno
// from `connect`, when it fails. There is at most one per socket at a time, and
// each is made after the one it replaces, so that reports written one after the
// other reach the device in that order whatever handles they went through.
std::shared_ptr<DeviceConnection> sharedWriteConnection (const std::string& socketPath, const std::function<int()>& connect);

// A write found the connection closed by the device: later opens connect afresh.
void forgetSharedWriteConnection (DeviceConnection& connection);
} // namespace winport
