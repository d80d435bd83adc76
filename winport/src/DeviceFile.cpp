#include "DeviceFile.h"

#include "DeviceNodeIndex.h"
#include "DeviceTree.h"
#include "ReportDescriptor.h"
#include "StrictMode.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace winport
{
namespace
{
// Completion states in OVERLAPPED::Internal.
constexpr ULONG_PTR statusSuccess = 0;
constexpr ULONG_PTR statusPending = STATUS_PENDING;
constexpr ULONG_PTR statusBufferOverflow = 0x80000005;
constexpr ULONG_PTR statusCancelled = 0xC0000120;
constexpr ULONG_PTR statusDeviceNotConnected = 0xC000009D;

constexpr size_t receiveLimit = 65536;

// Failure and warning statuses have the top bit set; success and pending do not.
bool isErrorStatus (ULONG_PTR status)
{
    return (status & 0x80000000u) != 0;
}

DWORD errorOfStatus (ULONG_PTR status)
{
    switch (status)
    {
        case statusSuccess: return ERROR_SUCCESS;
        case statusBufferOverflow: return ERROR_MORE_DATA;
        case statusCancelled: return ERROR_OPERATION_ABORTED;
        default: return ERROR_DEVICE_NOT_CONNECTED;
    }
}

// Bounds the connect to a device that no longer accepts and every send to one
// that no longer reads; both then fail with EAGAIN. Set once per connection, so
// a write costs no more than its send.
constexpr timeval sendTimeLimit { 5, 0 };

// Connects to a Unix socket; a path longer than sun_path is reached through
// its folder's descriptor. On failure errno tells why (EAGAIN: the time limit).
int connectSeqPacket (const std::string& path)
{
    const int fd = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // A Unix socket's non-blocking connect fails at once with EAGAIN while the
    // backlog is full rather than going on in the background, so the limit is
    // set before a blocking connect, which honours it.
    if (::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeLimit, sizeof sendTimeLimit) != 0)
    {
        ::close (fd);
        return -1;
    }
    std::string target = path;
    int folder = -1;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (target.size() >= sizeof address.sun_path)
    {
        const auto slash = path.find_last_of ('/');
        folder = ::open (path.substr (0, slash).c_str(), O_PATH | O_CLOEXEC);
        target = "/proc/self/fd/" + std::to_string (folder) + path.substr (slash);
    }
    const bool fits = target.size() < sizeof address.sun_path;
    if (fits)
        std::memcpy (address.sun_path, target.c_str(), target.size() + 1);
    const bool connected = fits && ::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof address) == 0;
    const int connectError = fits ? errno : ENAMETOOLONG;
    if (folder >= 0)
        ::close (folder);
    if (! connected)
    {
        ::close (fd);
        errno = connectError;
        return -1;
    }
    return fd;
}

// A write in strict mode completes, as a HID output write does on Windows, once the
// device has taken the report: when nothing this connection sent is still queued at
// the device. There is no time limit; false when the device went away (or the handle
// was closed) first. A device that reads at once is met by yielding a few times;
// after that it is looked at in growing intervals, up to 20 ms.
bool waitUntilTaken (int fd)
{
    constexpr int yields = 16;
    long waitNs = 0;
    for (int round = 0;; ++round)
    {
        pollfd watched { fd, POLLRDHUP, 0 };
        const timespec wait { 0, waitNs };
        const bool woken = ::ppoll (&watched, 1, &wait, nullptr) > 0;
        // A device that closes the connection with reports unread leaves it an error;
        // one that took the report and then went away does not.
        if (woken && (watched.revents & POLLERR) != 0)
            return false;
        int queued = 0;
        if (::ioctl (fd, SIOCOUTQ, &queued) != 0)
            return false;
        if (queued == 0)
            return true;
        if (woken && (watched.revents & (POLLRDHUP | POLLHUP)) != 0)
            return false;
        if (round < yields)
            ::sched_yield();
        else
            waitNs = std::min (waitNs == 0 ? 20000L : waitNs * 2, 20000000L);
    }
}

bool timedOut()
{
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

bool sendAll (int fd, const void* data, size_t size)
{
    for (;;)
    {
        const ssize_t sent = ::send (fd, data, size, MSG_NOSIGNAL);
        if (sent >= 0)
            return static_cast<size_t> (sent) == size;
        if (errno != EINTR)
            return false;
    }
}

void setOverlappedState (OVERLAPPED* overlapped, ULONG_PTR status, ULONG_PTR transferred)
{
    __atomic_store_n (&overlapped->InternalHigh, transferred, __ATOMIC_RELEASE);
    __atomic_store_n (&overlapped->Internal, status, __ATOMIC_RELEASE);
}

ULONG_PTR overlappedStatus (const OVERLAPPED* overlapped)
{
    return __atomic_load_n (&overlapped->Internal, __ATOMIC_ACQUIRE);
}

void signalCompletion (OVERLAPPED* overlapped)
{
    if (overlapped->hEvent != nullptr)
        SetEvent (overlapped->hEvent);
}

// A connection's report lengths, as the HID class checks them for each transfer.
void readReportLengths (const std::string& node, USHORT& input, USHORT& output)
{
    if (const auto files = nodeHidFiles (node); files->described)
    {
        input = files->layout.byteLength[HidP_Input];
        output = files->layout.byteLength[HidP_Output];
    }
}

// A connection that has told the device its access; -1 with errno set when none.
int connectWithAccess (const std::string& socketPath, uint8_t flags)
{
    const int fd = connectSeqPacket (socketPath);
    if (fd < 0)
        return -1;
    if (! sendAll (fd, &flags, 1))
    {
        const int error = errno;
        ::close (fd);
        errno = error;
        return -1;
    }
    return fd;
}
} // namespace

std::shared_ptr<DeviceFile> DeviceFile::open (const std::string& node, DWORD access, DWORD share, bool overlapped)
{
    if (! nodeIsPresent (node))
    {
        SetLastError (ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    auto claim = ShareClaim::claim (node, access, share);
    if (claim == nullptr)
        return nullptr;
    const uint8_t flags = ((access & GENERIC_READ) != 0 ? 1 : 0) | ((access & GENERIC_WRITE) != 0 ? 2 : 0);
    int fd = -1;
    std::shared_ptr<DeviceConnection> shared;
    if (flags != 0)
    {
        const std::string socketPath = nodeFolder (node) + "/hid/socket";
        if (flags == 2)
        {
            shared = sharedWriteConnection (socketPath, [&] { return connectWithAccess (socketPath, flags); });
            fd = shared != nullptr ? shared->fd : -1;
        }
        else
        {
            fd = connectWithAccess (socketPath, flags);
        }
        if (fd < 0)
        {
            // Opening a HID interface on Windows transfers nothing, so it has no
            // time-out of its own; a device that is present yet takes no
            // connection has stopped working, which Windows reports as a
            // device that is not functioning.
            SetLastError (timedOut() ? ERROR_GEN_FAILURE : ERROR_DEVICE_NOT_CONNECTED);
            return nullptr;
        }
    }
    // In strict mode only the connect keeps its time limit; a write waits as long as
    // the device does not take the report.
    const bool writesWait = fd >= 0 && strictMode();
    if (writesWait)
    {
        const timeval noLimit { 0, 0 };
        ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &noLimit, sizeof noLimit);
    }
    std::shared_ptr<DeviceFile> file (new DeviceFile (node, fd, std::move (shared), access, overlapped));
    file->shareClaim = std::move (claim);
    file->writesWaitForDevice = writesWait;
    readReportLengths (node, file->inputLength, file->outputLength);
    return file;
}

DeviceFile::DeviceFile (std::string node, int socket, std::shared_ptr<DeviceConnection> sharedSocket, DWORD access,
                        bool overlapped)
    : nodeName (std::move (node)), fd (socket), sharedConnection (std::move (sharedSocket)), canRead ((access & GENERIC_READ) != 0),
      canWrite ((access & GENERIC_WRITE) != 0), isOverlapped (overlapped)
{
}

DeviceFile::~DeviceFile()
{
    stopCompleter();
    if (fd >= 0 && sharedConnection == nullptr)
        ::close (fd);
}

void DeviceFile::onHandleClosed()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        completeAll (statusCancelled);
        closing = true;
        shareClaim.reset();
    }
    if (fd >= 0 && sharedConnection == nullptr) // a shared connection is write-only: no read to wake
        ::shutdown (fd, SHUT_RDWR); // wakes a synchronous read blocked in another thread
    stopCompleter();
}

BOOL DeviceFile::read (void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped)
{
    if (done != nullptr)
        *done = 0;
    if (! canRead || fd < 0)
    {
        SetLastError (ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (buffer == nullptr || (inputLength != 0 && size < inputLength))
    {
        SetLastError (ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (isOverlapped)
    {
        if (overlapped == nullptr)
        {
            SetLastError (ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        return readOverlapped (buffer, size, done, overlapped);
    }
    return readNow (buffer, size, done);
}

BOOL DeviceFile::readNow (void* buffer, DWORD size, DWORD* done)
{
    ssize_t length;
    do
        length = ::recv (fd, buffer, size, MSG_TRUNC);
    while (length < 0 && errno == EINTR);
    if (length <= 0)
    {
        std::lock_guard<std::mutex> guard (lock);
        disconnected = true;
        SetLastError (ERROR_DEVICE_NOT_CONNECTED);
        return FALSE;
    }
    const size_t received = std::min (static_cast<size_t> (length), static_cast<size_t> (size));
    const DWORD copied = static_cast<DWORD> (copyWholeReport (static_cast<uint8_t*> (buffer), size,
                                                             static_cast<const uint8_t*> (buffer), received));
    if (done != nullptr)
        *done = copied;
    if (static_cast<size_t> (length) > size)
    {
        SetLastError (ERROR_MORE_DATA);
        return FALSE;
    }
    return TRUE;
}

std::optional<DeviceFile::Report> DeviceFile::receiveWithoutWaiting()
{
    scratch.resize (receiveLimit);
    ssize_t length;
    do
        length = ::recv (fd, scratch.data(), scratch.size(), MSG_TRUNC | MSG_DONTWAIT);
    while (length < 0 && errno == EINTR);
    if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return std::nullopt;
    if (length <= 0) // end of stream or a broken connection: the device is gone
    {
        disconnected = true;
        return std::nullopt;
    }
    const size_t received = std::min (static_cast<size_t> (length), receiveLimit);
    return Report { std::vector<uint8_t> (scratch.begin(), scratch.begin() + static_cast<ptrdiff_t> (received)),
                    static_cast<size_t> (length) };
}

BOOL DeviceFile::readOverlapped (void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped)
{
    if (overlapped->hEvent != nullptr)
        ResetEvent (overlapped->hEvent);
    const PendingRead read { static_cast<uint8_t*> (buffer), size, overlapped, std::this_thread::get_id(), false };

    std::unique_lock<std::mutex> guard (lock);
    if (closing) // the handle was closed after this call found it: nothing would end the read
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return FALSE;
    }
    signalled = false;
    // Once the completion thread runs it takes each report as it arrives, as the
    // HID class fills its buffer from the device, so only the first read looks.
    if (pending.empty() && ! held.has_value() && ! disconnected && ! completer.joinable())
        held = receiveWithoutWaiting();
    if (disconnected && ! held.has_value())
    {
        SetLastError (ERROR_DEVICE_NOT_CONNECTED);
        return FALSE;
    }
    if (pending.empty() && held.has_value())
    {
        const Report report = std::move (*held);
        held.reset();
        complete (read, statusSuccess, &report);
        const ULONG_PTR status = overlappedStatus (overlapped);
        if (done != nullptr)
            *done = static_cast<DWORD> (overlapped->InternalHigh);
        if (status != statusSuccess)
            SetLastError (errorOfStatus (status));
        return status == statusSuccess;
    }

    setOverlappedState (overlapped, statusPending, 0);
    pending.push_back (read);
    guard.unlock();
    ensureCompleter();
    changed.notify_all();
    SetLastError (ERROR_IO_PENDING);
    return FALSE;
}

// The HID class hands over whole input reports: what the device sent, cut to or
// padded with zeros up to the input report length (when the descriptor tells it)
// and never more than the buffer holds. Returns the count handed over.
size_t DeviceFile::copyWholeReport (uint8_t* buffer, DWORD size, const uint8_t* report, size_t length) const
{
    const size_t whole = std::min<size_t> (inputLength != 0 ? inputLength : length, size);
    const size_t copied = std::min (length, whole);
    std::memmove (buffer, report, copied);
    std::memset (buffer + copied, 0, whole - copied);
    return whole;
}

// Called with the lock held. A report longer than the buffer is cut to it and
// completes as an error, so the caller learns it lost bytes.
void DeviceFile::complete (const PendingRead& read, ULONG_PTR status, const Report* report)
{
    ULONG_PTR transferred = 0;
    if (report != nullptr)
    {
        transferred = copyWholeReport (read.buffer, read.size, report->bytes.data(), report->bytes.size());
        if (report->length > read.size)
            status = statusBufferOverflow;
    }
    setOverlappedState (read.overlapped, status, transferred);
    signalled = true;
    signalCompletion (read.overlapped);
    changed.notify_all();
}

void DeviceFile::completeAll (ULONG_PTR status)
{
    for (const auto& read : pending)
        complete (read, status, nullptr);
    pending.clear();
}

BOOL DeviceFile::write (const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped)
{
    if (done != nullptr)
        *done = 0;
    if (! canWrite || fd < 0)
    {
        SetLastError (ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (buffer == nullptr || size == 0 || (outputLength != 0 && size != outputLength))
    {
        SetLastError (ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (! sendAll (fd, buffer, size))
    {
        // A device that stopped reading fails the write once the time limit
        // passes, as the HID class does when a transfer times out.
        const bool stalled = timedOut();
        if (! stalled && sharedConnection != nullptr)
            forgetSharedWriteConnection (*sharedConnection);
        SetLastError (stalled ? ERROR_SEM_TIMEOUT : ERROR_DEVICE_NOT_CONNECTED);
        return FALSE;
    }
    if (writesWaitForDevice && ! waitUntilTaken (fd))
    {
        SetLastError (ERROR_DEVICE_NOT_CONNECTED);
        return FALSE;
    }
    if (done != nullptr)
        *done = size;
    if (isOverlapped && overlapped != nullptr) // writes complete at once
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            signalled = true;
        }
        changed.notify_all();
        setOverlappedState (overlapped, statusSuccess, size);
        signalCompletion (overlapped);
    }
    return TRUE;
}

// Only asks for the cancellation, as CancelIo does on Windows: the reads complete as
// aborted a little later, on the completion thread, so the caller must wait for their
// completion before it reuses their buffers or OVERLAPPEDs.
BOOL DeviceFile::cancelFromThisThread()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        const auto me = std::this_thread::get_id();
        for (auto& read : pending)
            if (read.issuer == me)
                read.cancelRequested = true;
    }
    changed.notify_all();
    wakeCompleter();
    return TRUE;
}

// The calling thread is ending: its reads are cancelled, and it goes on only once they
// have completed, as Windows lets a thread end only after its I/O has.
void DeviceFile::endReadsOfThisThread()
{
    cancelFromThisThread();
    const auto me = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard (lock);
    changed.wait (guard, [&] {
        return closing || std::none_of (pending.begin(), pending.end(), [me] (const PendingRead& read) { return read.issuer == me; });
    });
}

// Called with the lock held.
void DeviceFile::completeCancelled()
{
    std::deque<PendingRead> kept;
    for (const auto& read : pending)
        if (read.cancelRequested)
            complete (read, statusCancelled, nullptr);
        else
            kept.push_back (read);
    pending.swap (kept);
}

// As on Windows: a wait is one wait on the OVERLAPPED's event, or on the file when it
// has none, and the result is read from the OVERLAPPED afterwards. Whoever else
// signalled that event ends the wait with the operation still pending; pending is a
// success status, so the call then succeeds with the bytes transferred so far (none).
// Only HasOverlappedIoCompleted tells that the operation has really ended.
BOOL DeviceFile::result (OVERLAPPED* overlapped, DWORD* done, bool wait)
{
    if (overlapped == nullptr)
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (overlappedStatus (overlapped) == statusPending)
    {
        if (! wait)
        {
            SetLastError (ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        const DWORD waited = overlapped->hEvent != nullptr ? WaitForSingleObject (overlapped->hEvent, INFINITE)
                                                           : waitFor (INFINITE);
        if (waited == WAIT_FAILED)
            return FALSE;
    }
    const ULONG_PTR status = overlappedStatus (overlapped);
    if (done != nullptr)
        *done = static_cast<DWORD> (__atomic_load_n (&overlapped->InternalHigh, __ATOMIC_ACQUIRE));
    if (isErrorStatus (status))
    {
        SetLastError (errorOfStatus (status));
        return FALSE;
    }
    return TRUE;
}

// The file object is signalled when an I/O on it completes and cleared when one starts.
DWORD DeviceFile::waitFor (DWORD milliseconds)
{
    std::unique_lock<std::mutex> guard (lock);
    return Deadline (milliseconds).waitFor (changed, guard, [this] { return signalled; }) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

void DeviceFile::ensureCompleter()
{
    std::lock_guard<std::mutex> guard (lock);
    if (completer.joinable() || closing)
        return;
    wakeFd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    completer = std::thread ([this] { runCompleter(); });
}

void DeviceFile::wakeCompleter()
{
    std::lock_guard<std::mutex> guard (lock);
    if (wakeFd >= 0)
    {
        const uint64_t one = 1;
        (void) ! ::write (wakeFd, &one, sizeof one);
    }
}

void DeviceFile::stopCompleter()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        closing = true;
    }
    changed.notify_all();
    wakeCompleter();
    if (completer.joinable() && completer.get_id() != std::this_thread::get_id())
        completer.join();
    std::lock_guard<std::mutex> guard (lock);
    if (wakeFd >= 0)
    {
        ::close (wakeFd);
        wakeFd = -1;
    }
}

// Waits for data while no report is held (or while cancelled reads wait to be
// completed), completes the cancelled reads and hands each report to the oldest
// read left, or holds it for the next read. Waiting even while no read is pending
// spares each read a wake-up of this thread; a report that arrives just after a
// cancel is kept for the next read.
void DeviceFile::runCompleter()
{
    for (;;)
    {
        int wake;
        {
            std::unique_lock<std::mutex> guard (lock);
            changed.wait (guard, [this] { return closing || (! disconnected && (! held.has_value() || ! pending.empty())); });
            if (closing)
                return;
            wake = wakeFd;
        }
        pollfd watched[2] = { { fd, POLLIN, 0 }, { wake, POLLIN, 0 } };
        if (::poll (watched, 2, -1) < 0)
            continue;
        if ((watched[1].revents & POLLIN) != 0)
        {
            uint64_t count;
            (void) ! ::read (wake, &count, sizeof count);
            std::lock_guard<std::mutex> guard (lock);
            completeCancelled();
            continue;
        }
        std::lock_guard<std::mutex> guard (lock);
        completeCancelled(); // a report that arrives after a cancel goes to the next read
        if (held.has_value() || closing)
            continue;
        auto report = receiveWithoutWaiting();
        if (disconnected)
            completeAll (statusDeviceNotConnected);
        else if (report.has_value() && ! pending.empty())
        {
            const PendingRead read = pending.front();
            pending.pop_front();
            complete (read, statusSuccess, &*report);
        }
        else if (report.has_value())
            held = std::move (report);
    }
}
} // namespace winport
