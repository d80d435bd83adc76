// A virtual HID device node in a winport root, serving its socket by the device
// protocol: plug writes the node's files and `present` last; unplug removes
// `present`, closes every connection and removes `socket`. Each input report goes
// to every connection opened for reading; each output report goes to the model.
#pragma once

#include "DeviceIdentity.h"
#include "DeviceModel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qrv150sim
{
// $WINPORT_ROOT, or ${XDG_RUNTIME_DIR:-/tmp}/winport, as winport reads it.
std::string currentRoot();

class VirtualDevice
{
public:
    // `model` is not owned and may be null (output reports are then dropped).
    VirtualDevice (std::string root, DeviceIdentity identity, DeviceModel* model = nullptr);
    ~VirtualDevice(); // unplugs; the node folder stays (the machine remembers the device)

    VirtualDevice (const VirtualDevice&) = delete;
    VirtualDevice& operator= (const VirtualDevice&) = delete;

    // False when the node's files or socket cannot be made, or when another device
    // (another process, most likely) serves the node's socket; plugError says why.
    bool plug();
    // A plug in two stages, as Windows shows a USB HID device: the USB device first,
    // present without a HID interface; then its HID interface, which appears whole
    // (its folder is renamed into place). False when out of order or failing.
    bool plugUsbDevice();
    bool plugHidInterface();
    // The node's files without `present` and socket: known to the machine, not attached.
    bool createNode();
    std::string plugError() const;
    // No effect when unplugged. Safe from the model's callback on the server thread:
    // the connections close at once and the thread ends after the callback.
    void unplug();
    bool isPlugged() const;
    void removeNode(); // unplugs and deletes the node folder: the machine forgets it

    void setModel (DeviceModel* model);

    // A device that stops taking output reports: connections are still accepted and
    // input still goes out, but no output report is read until it takes them again.
    // A write through winport in strict mode (WINPORT_STRICT=1) then waits, without a
    // time limit, until the device takes the report or is unplugged.
    void setTakingReports (bool taking);

    // Sends one input report (report ID byte first, 65 bytes for the controller) to
    // every reading connection; returns how many got it. A full connection misses it.
    size_t sendInputReport (const uint8_t* report, size_t length);
    size_t sendInputReport (const Report& report) { return sendInputReport (report.data(), report.size()); }

    size_t readerCount() const;
    // How many connections have been opened for reading since the device was made.
    size_t readersOpened() const;
    // Connections opened for writing that have told their access.
    size_t writerCount() const;
    // True once at least `count` connections opened for reading have told their access.
    bool waitForReaders (size_t count, std::chrono::milliseconds timeout) const;

    const DeviceIdentity& identity() const { return id; }
    std::string nodeFolder() const;
    std::string hidPath() const { return id.hidPath(); }

private:
    struct Connection
    {
        int fd;
        int access; // -1 until the first byte arrives; then 1 read, 2 write, 3 both
    };

    bool writeNodeFiles();
    bool writeUsbFiles();
    bool writeHidFiles (const std::string& hidFolder);
    bool makeFolder (const std::string& folder);
    bool writeFiles (const std::vector<std::pair<std::string, std::string>>& files);
    // Makes the server thread look again at its connections (and at `stopping`).
    void wakeServer();
    void startServing();
    bool refuseServedNode();
    void endServing();
    void serve();
    void acceptConnection();
    void handleMessage (int fd);
    void closeConnections();
    size_t countConnections (int accessBit) const;

    const std::string rootFolder;
    const DeviceIdentity id;
    std::atomic<DeviceModel*> model;

    mutable std::mutex lock;
    mutable std::condition_variable readersChanged;
    std::vector<Connection> connections;
    size_t openedForReading = 0;
    int listenFd = -1;
    int wakeFd = -1;
    std::atomic<bool> stopping { false };
    std::atomic<bool> takingReports { true };
    std::thread server;
    std::vector<uint8_t> message; // receive buffer of the server thread
    bool plugged = false;
    std::string failure; // why the last plug or createNode failed
};
} // namespace qrv150sim
