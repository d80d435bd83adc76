// An open HID interface: a query-only handle, or one connection to the device's
// socket (see the device protocol; write-only handles share theirs, see
// SharedWriteConnection.h). Reads on an overlapped handle complete at
// once or later on the file's completion thread; a cancelled read completes
// later there, a read of a closed handle at once; a completed read is never
// written to afterwards. The file itself can be waited on: it is signalled when
// an I/O on it completes.
#pragma once

#include "KernelObject.h"
#include "ShareAccess.h"
#include "SharedWriteConnection.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace winport
{
class DeviceFile : public KernelObject
{
public:
    // Opens the node's interface with GENERIC_READ/GENERIC_WRITE access bits and
    // FILE_SHARE_* share mode; null with the last error set when it cannot.
    static std::shared_ptr<DeviceFile> open (const std::string& node, DWORD access, DWORD share, bool overlapped);

    ~DeviceFile() override;

    const std::string& node() const { return nodeName; }

    BOOL read (void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped);
    BOOL write (const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped);
    BOOL cancelFromThisThread();
    void endReadsOfThisThread();
    BOOL result (OVERLAPPED* overlapped, DWORD* done, bool wait);
    DWORD waitFor (DWORD milliseconds) override;
    void onHandleClosed() override;

private:
    struct PendingRead
    {
        uint8_t* buffer;
        DWORD size;
        OVERLAPPED* overlapped;
        std::thread::id issuer;
        bool cancelRequested;
    };

    struct Report
    {
        std::vector<uint8_t> bytes; // at most the receive limit
        size_t length;              // as sent by the device
    };

    DeviceFile (std::string node, int socket, std::shared_ptr<DeviceConnection> sharedSocket, DWORD access, bool overlapped);

    BOOL readNow (void* buffer, DWORD size, DWORD* done);
    BOOL readOverlapped (void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped);
    std::optional<Report> receiveWithoutWaiting();
    size_t copyWholeReport (uint8_t* buffer, DWORD size, const uint8_t* report, size_t length) const;
    void complete (const PendingRead& read, ULONG_PTR status, const Report* report);
    void completeAll (ULONG_PTR status);
    void completeCancelled();
    void ensureCompleter();
    void runCompleter();
    void stopCompleter();
    void wakeCompleter();

    const std::string nodeName;
    const int fd; // -1 for a query-only handle
    const std::shared_ptr<DeviceConnection> sharedConnection; // owns fd when write-only
    const bool canRead, canWrite, isOverlapped;
    USHORT inputLength = 0, outputLength = 0; // from the report descriptor; 0 when unknown
    bool writesWaitForDevice = false;         // strict mode: see StrictMode.h

    std::mutex lock;
    std::condition_variable changed;
    std::deque<PendingRead> pending;
    std::optional<Report> held; // received while no read was pending
    std::vector<uint8_t> scratch; // receive buffer, used under the lock
    bool disconnected = false;
    bool signalled = false; // the file object's own completion state
    bool closing = false;
    int wakeFd = -1;
    std::thread completer;
    std::unique_ptr<ShareClaim> shareClaim; // given up when the handle is closed
};
} // namespace winport
