// Opens see a device node as it is now, however often the same path was opened
// before: another device plugged under the path, files rewritten, the node gone,
// another root; and fresh write handles from many threads all reach the device.
#include "ScratchRoot.h"

#include <windows.h>
#include <hidsdi.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace
{
// Each device below writes this path to its hid/path file, and openDevice opens it. A replacement
// reuses the same path, so only the node behind it changes.
const std::string hidPath = "\\\\?\\hid#vid_5555&pid_6666#2&0&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// Vendor page, one application collection, input and output reports of `bytes`
// bytes without report IDs.
std::vector<uint8_t> descriptorWithReports (uint8_t bytes)
{
    return { 0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, bytes,
             0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0 };
}

// node names the folder under devices/; reportBytes and version are what describe() reports back.
struct Identity
{
    std::string node;
    uint8_t reportBytes; // without the report ID byte
    USHORT version;

    // The version is printed as four uppercase hex digits: 0x0100 gives "5555 6666 0100\n".
    std::string attributes() const
    {
        char text[32];
        std::snprintf (text, sizeof text, "5555 6666 %04X\n", version);
        return text;
    }
};

// Both use node "n" but differ in report size and version, so describe() tells them apart: output
// lengths 65 and 33, versions 0x0100 and 0x0200.
const Identity first { "n", 64, 0x0100 };
const Identity second { "n", 32, 0x0200 };

// A device that keeps the output reports it receives. It plugs as the device
// protocol says (files, socket, then `present`) and unplugs in its order
// (`present`, connections, socket).
class RecordingDevice
{
public:
    // The root is held by reference and must outlive the device. Machine declares each root before
    // the device that uses it, so the device is destroyed first.
    RecordingDevice (const ScratchRoot& root, Identity identity)
        : root (root), id (std::move (identity)), folder ("devices/" + id.node)
    {
    }
    ~RecordingDevice() { unplug(); }

    // If bind or listen fails, plug returns false with the files already written, and no server
    // thread or present file exists.
    bool plug()
    {
        root.write (folder + "/hid/path", hidPath + "\n");
        root.write (folder + "/hid/attributes", id.attributes());
        root.write (folder + "/hid/report-descriptor", descriptorWithReports (id.reportBytes));
        listener = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and strncpy copies at most sun_path size minus one bytes, so
        // the path stays terminated.
        std::strncpy (address.sun_path, root.path (folder + "/hid/socket").c_str(), sizeof address.sun_path - 1);
        if (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof address) != 0 || ::listen (listener, 64) != 0)
            return false;
        wakeFd = ::eventfd (0, EFD_CLOEXEC);
        server = std::thread ([this] { serve(); });
        // present is written last, so an opener that sees it finds the socket already listening.
        root.write (folder + "/present", "");
        return true;
    }

    void unplug()
    {
        // Returns at once when no server runs, so the destructor after an explicit unplug does
        // nothing and plug can be called again.
        if (! server.joinable())
            return;
        std::filesystem::remove (root.path (folder + "/present"));
        ask (Request::stop);
        server.join();
        ::close (listener);
        ::close (wakeFd);
        std::filesystem::remove (root.path (folder + "/hid/socket"));
    }

    // Closes every connection, as a device that has stopped working might, and
    // stays plugged.
    void dropConnections() { ask (Request::drop); }

    // Waits a bounded time for `count` reports; they are the reports so far.
    std::vector<std::vector<uint8_t>> waitForReports (size_t count)
    {
        std::unique_lock<std::mutex> guard (lock);
        changed.wait_for (guard, std::chrono::seconds (10), [&] { return received.size() >= count; });
        return received;
    }

private:
    enum class Request
    {
        none,
        drop,
        stop
    };

    // Wakes the server through the eventfd and blocks until it resets pending to none. When ask
    // returns, every connection is closed, and after stop the server is returning.
    void ask (Request request)
    {
        std::unique_lock<std::mutex> guard (lock);
        pending = request;
        const uint64_t one = 1;
        (void) ! ::write (wakeFd, &one, sizeof one);
        changed.wait (guard, [this] { return pending == Request::none; });
    }

    void serve()
    {
        std::vector<int> connections;
        std::vector<uint8_t> message (65536);
        for (;;)
        {
            // The poll set is rebuilt on each pass: the eventfd at index 0, the listener at 1,
            // connections from 2.
            std::vector<pollfd> watched { { wakeFd, POLLIN, 0 }, { listener, POLLIN, 0 } };
            for (const int fd : connections)
                watched.push_back ({ fd, POLLIN, 0 });
            ::poll (watched.data(), watched.size(), -1);
            if ((watched[0].revents & POLLIN) != 0)
            {
                uint64_t count;
                (void) ! ::read (wakeFd, &count, sizeof count);
                std::lock_guard<std::mutex> guard (lock);
                for (const int fd : connections)
                    ::close (fd);
                connections.clear();
                // The closed descriptors may be reused by later accepts, so their access-byte
                // marks are dropped too.
                told.clear();
                const bool stop = pending == Request::stop;
                pending = Request::none;
                changed.notify_all();
                if (stop)
                    return;
                // Continues without reading this pass's connection events, because those
                // descriptors are now closed.
                continue;
            }
            if ((watched[1].revents & POLLIN) != 0)
                if (const int fd = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC); fd >= 0)
                    connections.push_back (fd);
            // Loops over watched, not connections, so receive can erase from connections during
            // the loop.
            for (size_t i = 2; i < watched.size(); ++i)
                if (watched[i].revents != 0)
                    receive (watched[i].fd, message, connections);
        }
    }

    // The first message of a connection is its access byte; later ones are reports.
    void receive (int fd, std::vector<uint8_t>& message, std::vector<int>& connections)
    {
        // SOCK_SEQPACKET keeps message boundaries, so each recv is one whole message of up to
        // 65536 bytes. MSG_DONTWAIT keeps a hang-up event without data from blocking.
        const ssize_t length = ::recv (fd, message.data(), message.size(), MSG_DONTWAIT);
        // 0 means the peer closed, and a negative value is an error; either way the connection is
        // closed and forgotten.
        if (length <= 0)
        {
            ::close (fd);
            connections.erase (std::find (connections.begin(), connections.end(), fd));
            told.erase (fd);
            return;
        }
        // insert succeeds only for the first message of a connection, which is the access byte and
        // is not kept.
        if (told.insert (fd).second)
            return;
        std::lock_guard<std::mutex> guard (lock);
        // Locked because waitForReports reads received from the test's thread.
        received.emplace_back (message.begin(), message.begin() + length);
        changed.notify_all();
    }

    const ScratchRoot& root;
    const Identity id;
    const std::string folder;
    int listener = -1;
    int wakeFd = -1;
    std::thread server;
    std::set<int> told; // connections that sent their access byte; server thread only

    // Guards pending and received; changed signals a change to either.
    std::mutex lock;
    std::condition_variable changed;
    Request pending = Request::none;
    std::vector<std::vector<uint8_t>> received;
};

HANDLE openDevice (DWORD access)
{
    // Both sharing flags let query and write handles coexist. An access of 0 gives the query-only
    // open that describe uses.
    return CreateFileA (hidPath.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// What a query-only open tells of the device: its output report length and version.
struct Described
{
    USHORT outputLength;
    USHORT version;
    bool operator== (const Described& other) const { return outputLength == other.outputLength && version == other.version; }
};

// nullopt if the open, the attributes, the preparsed data or the caps fail. The preparsed data is
// freed whenever it was obtained, and the handle is closed on each path after a successful open.
std::optional<Described> describe()
{
    const HANDLE query = openDevice (0);
    if (query == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::optional<Described> described;
    HIDD_ATTRIBUTES attributes {};
    attributes.Size = sizeof attributes;
    PHIDP_PREPARSED_DATA data = nullptr;
    HIDP_CAPS caps {};
    if (HidD_GetAttributes (query, &attributes) && HidD_GetPreparsedData (query, &data))
    {
        if (HidP_GetCaps (data, &caps) == HIDP_STATUS_SUCCESS)
            described = Described { caps.OutputReportByteLength, attributes.VersionNumber };
        HidD_FreePreparsedData (data);
    }
    CloseHandle (query);
    return described;
}

Described describedAs (const Identity& identity)
{
    // The output length counts the report ID byte: 64 gives 65, 32 gives 33.
    return { static_cast<USHORT> (identity.reportBytes + 1), identity.version };
}

std::vector<uint8_t> reportOf (const Identity& identity, uint8_t tag)
{
    // Byte 0 is report ID 0, and every other byte is the tag: for first with tag 4, 65 bytes with
    // [0] = 0 and [1..64] = 4.
    std::vector<uint8_t> report (identity.reportBytes + 1u, tag);
    report[0] = 0;
    return report;
}

// Opens a fresh write handle, writes one report and closes it, as the library's
// HID_Write does; the error when it fails.
DWORD writeThroughFreshHandle (const std::vector<uint8_t>& report)
{
    const HANDLE writer = openDevice (GENERIC_WRITE);
    if (writer == INVALID_HANDLE_VALUE)
        return GetLastError();
    DWORD written = 0;
    const BOOL ok = WriteFile (writer, report.data(), static_cast<DWORD> (report.size()), &written, nullptr);
    // The error is read before CloseHandle can overwrite it.
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    CloseHandle (writer);
    return error;
}

// The machine after one device was opened and written to, and then something
// changed below the root.
struct Machine
{
    // Member order matters: root comes before plugged, which needs it, and otherRoot before
    // replacement. Destruction runs in reverse, so each device goes before its root.
    std::unique_ptr<ScratchRoot> root = std::make_unique<ScratchRoot>();
    std::unique_ptr<RecordingDevice> plugged = std::make_unique<RecordingDevice> (*root, first);
    std::unique_ptr<ScratchRoot> otherRoot;
    std::unique_ptr<RecordingDevice> replacement;
    RecordingDevice* now = plugged.get(); // the device the path leads to after the change
};

struct Change
{
    const char* name;
    void (*apply) (Machine&);
    // An ASSERT inside apply only leaves the lambda, so the test checks HasFatalFailure after
    // calling it.
    const Identity* seen; // what the path's device then looks like
};

const Change changes[] = {
    { "AnotherDevicePluggedUnderTheSameNode",
      [] (Machine& m) {
          m.plugged->unplug();
          m.replacement = std::make_unique<RecordingDevice> (*m.root, second);
          ASSERT_TRUE (m.replacement->plug());
          m.now = m.replacement.get();
      },
      &second },
    { "NodeRemovedAndThePathPluggedUnderAnotherNode",
      [] (Machine& m) {
          m.plugged->unplug();
          // The old node folder is deleted and the same path is plugged under node "m".
          std::filesystem::remove_all (m.root->path ("devices/n"));
          m.replacement = std::make_unique<RecordingDevice> (*m.root, Identity { "m", second.reportBytes, second.version });
          ASSERT_TRUE (m.replacement->plug());
          m.now = m.replacement.get();
      },
      &second },
    { "FilesRewrittenWhilePlugged",
      [] (Machine& m) {
          // No replug happens here: the same device keeps its socket while its files change, so
          // now stays plugged.
          m.root->write ("devices/n/hid/report-descriptor", descriptorWithReports (second.reportBytes));
          m.root->write ("devices/n/hid/attributes", second.attributes());
      },
      &second },
    { "AnotherRootWithTheSamePath",
      [] (Machine& m) {
          // The first device stays plugged under the first root. The case expects the next opens
          // to reach the replacement under otherRoot.
          m.otherRoot = std::make_unique<ScratchRoot>();
          m.replacement = std::make_unique<RecordingDevice> (*m.otherRoot, second);
          ASSERT_TRUE (m.replacement->plug());
          m.now = m.replacement.get();
      },
      &second },
};

class NodeChange : public ::testing::TestWithParam<Change>
{
};

TEST_P (NodeChange, IsSeenByTheNextOpen)
{
    Machine machine;
    ASSERT_TRUE (machine.plugged->plug());
    for (uint8_t tag = 1; tag <= 3; ++tag)
        ASSERT_EQ (writeThroughFreshHandle (reportOf (first, tag)), static_cast<DWORD> (ERROR_SUCCESS));
    ASSERT_EQ (describe(), describedAs (first));
    // Waiting for all three makes sure they arrive before the change, since an unplug closes
    // connections.
    ASSERT_EQ (machine.plugged->waitForReports (3).size(), 3u);

    GetParam().apply (machine);
    if (HasFatalFailure())
        return;

    const Identity& seen = *GetParam().seen;
    EXPECT_EQ (describe(), describedAs (seen));
    // A 65-byte report, sized for first, is expected to be refused once the path's device has
    // 33-byte reports.
    EXPECT_EQ (writeThroughFreshHandle (reportOf (first, 4)), static_cast<DWORD> (ERROR_INVALID_USER_BUFFER));
    EXPECT_EQ (writeThroughFreshHandle (reportOf (seen, 5)), static_cast<DWORD> (ERROR_SUCCESS));
    // When the same device stays plugged, its log holds the 3 earlier reports plus the new one, so
    // 4; a replacement has only the new one. The refused report 4 is never logged.
    const auto received = machine.now->waitForReports (machine.now == machine.plugged.get() ? 4 : 1);
    ASSERT_FALSE (received.empty());
    EXPECT_EQ (received.back(), reportOf (seen, 5));
}

INSTANTIATE_TEST_SUITE_P (Cases, NodeChange, ::testing::ValuesIn (changes),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (NodeChange, UnplugFailsOpensAndTheCallsOfOpenHandles)
{
    ScratchRoot root;
    RecordingDevice device (root, first);
    ASSERT_TRUE (device.plug());
    ASSERT_EQ (writeThroughFreshHandle (reportOf (first, 1)), static_cast<DWORD> (ERROR_SUCCESS));
    ASSERT_EQ (device.waitForReports (1).size(), 1u); // else the unplug may drop it unread
    const HANDLE query = openDevice (0);
    const HANDLE writer = openDevice (GENERIC_WRITE);
    ASSERT_NE (query, INVALID_HANDLE_VALUE);
    ASSERT_NE (writer, INVALID_HANDLE_VALUE);

    device.unplug();
    // After the unplug, a new open fails with ERROR_FILE_NOT_FOUND. The handles opened before it
    // then fail each call with ERROR_DEVICE_NOT_CONNECTED.
    EXPECT_EQ (openDevice (GENERIC_WRITE), INVALID_HANDLE_VALUE);
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE (describe().has_value());
    HIDD_ATTRIBUTES attributes {};
    attributes.Size = sizeof attributes;
    EXPECT_FALSE (HidD_GetAttributes (query, &attributes));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_DEVICE_NOT_CONNECTED));
    PHIDP_PREPARSED_DATA data = nullptr;
    EXPECT_FALSE (HidD_GetPreparsedData (writer, &data));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_DEVICE_NOT_CONNECTED));
    const auto report = reportOf (first, 2);
    DWORD written = 0;
    EXPECT_FALSE (WriteFile (writer, report.data(), static_cast<DWORD> (report.size()), &written, nullptr));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_DEVICE_NOT_CONNECTED));
    CloseHandle (query);
    CloseHandle (writer);

    ASSERT_TRUE (device.plug());
    EXPECT_EQ (writeThroughFreshHandle (reportOf (first, 3)), static_cast<DWORD> (ERROR_SUCCESS));
    // received is not cleared by unplug, so it holds report 1 and report 3; report 2 was refused.
    EXPECT_EQ (device.waitForReports (2).back(), reportOf (first, 3));
}

// A device that closes its connections while it stays plugged fails at most the
// next write; the open after that reaches it again.
TEST (NodeChange, ConnectionsClosedByAPluggedDeviceAreMadeAgain)
{
    ScratchRoot root;
    RecordingDevice device (root, first);
    ASSERT_TRUE (device.plug());
    ASSERT_EQ (writeThroughFreshHandle (reportOf (first, 1)), static_cast<DWORD> (ERROR_SUCCESS));
    ASSERT_EQ (device.waitForReports (1).size(), 1u); // else the drop may lose it unread
    device.dropConnections();

    const DWORD afterDrop = writeThroughFreshHandle (reportOf (first, 2));
    // The write right after the drop may either succeed or fail as not connected.
    EXPECT_TRUE (afterDrop == ERROR_SUCCESS || afterDrop == ERROR_DEVICE_NOT_CONNECTED) << afterDrop;
    EXPECT_EQ (writeThroughFreshHandle (reportOf (first, 3)), static_cast<DWORD> (ERROR_SUCCESS));
    // Reports 1 and 3 always arrive, and report 2 only when it succeeded.
    const size_t expected = afterDrop == ERROR_SUCCESS ? 3 : 2;
    const auto received = device.waitForReports (expected);
    ASSERT_EQ (received.size(), expected);
    EXPECT_EQ (received.back(), reportOf (first, 3));
}

// Reports written through fresh handles on several threads at once all arrive,
// whole, each thread's in its order.
TEST (NodeChange, FreshWriteHandlesOnManyThreadsAllReachTheDevice)
{
    ScratchRoot root;
    RecordingDevice device (root, first);
    ASSERT_TRUE (device.plug());
    // 4 threads times 200 reports gives 800. Byte 1 and byte 64 keep the thread's tag, and byte 2
    // carries i, which at most 199 fits in a uint8_t.
    constexpr int threads = 4, reportsEach = 200;
    std::vector<std::thread> writers;
    std::vector<int> failures (threads, 0);
    for (int t = 0; t < threads; ++t)
        writers.emplace_back ([t, &failures] {
            for (int i = 0; i < reportsEach; ++i)
            {
                auto report = reportOf (first, static_cast<uint8_t> (t));
                report[2] = static_cast<uint8_t> (i);
                // Each thread writes only its own element of failures.
                failures[t] += writeThroughFreshHandle (report) == ERROR_SUCCESS ? 0 : 1;
            }
        });
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ (failures, std::vector<int> (threads, 0));

    const auto received = device.waitForReports (threads * reportsEach);
    ASSERT_EQ (received.size(), static_cast<size_t> (threads * reportsEach));
    std::vector<int> next (threads, 0);
    for (const auto& report : received)
    {
        // 65 bytes means the 64 report bytes plus the ID byte, so the report arrived whole.
        ASSERT_EQ (report.size(), 65u);
        const int t = report[1];
        // Checked before t indexes next, which holds 4 entries.
        ASSERT_LT (t, threads);
        // next[t] enforces that each thread's reports arrive in order; reports of different
        // threads may interleave.
        EXPECT_EQ (report[2], static_cast<uint8_t> (next[t]++));
        EXPECT_EQ (report[64], static_cast<uint8_t> (t));
    }
}
} // namespace
