// A device written apart from this code base, only from the root format and the
// device protocol (outside_device.py), seen through the Windows API alone:
// enumeration, identity, capabilities, report exchange and unplug.
#include "ScratchRoot.h"

#include <windows.h>
#include <hidsdi.h>
#include <setupapi.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// The source folder by name: __FILE__ may be relative to the build folder (ccache).
const std::string scriptPath = (std::filesystem::path (WINPORT_TESTS_DIR) / "outside_device.py").string();
// The enumerated path must equal this string exactly, and every open below uses it directly, so
// any change to the device's interface name breaks both checks.
const std::string expectedPath = "\\\\?\\hid#vid_f00d&pid_0042#5&aa11bb22&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030}";
// One bound for every wait in this file: each poll for device output, the child's exit after its
// input closes, and each overlapped read's event.
constexpr int timeoutMs = 10000;

// Returns the first candidate the process may execute, in list order, or an empty string when none
// qualifies, which makes the test skip rather than fail.
std::string findPython()
{
    for (const char* candidate : { "/usr/bin/python3", "/usr/local/bin/python3", "/bin/python3" })
        if (::access (candidate, X_OK) == 0)
            return candidate;
    return {};
}

// The device script as a child process: commands to its standard input, event
// lines from its standard output.
class OutsideDevice
{
public:
    // If a pipe cannot be made, pid and both descriptors stay at -1. The destructor then does
    // nothing, and nextLine answers "timeout" once its poll wait ends, since poll ignores a
    // negative descriptor.
    OutsideDevice (const std::string& python, const std::string& node)
    {
        int toChild[2], fromChild[2];
        if (::pipe (toChild) != 0 || ::pipe (fromChild) != 0)
            return;
        pid = ::fork();
        // The child must close the write end of its own input pipe; otherwise it would hold that
        // pipe open and never see end of input when the parent closes it. After a failed exec,
        // _exit leaves the copied parent state undestroyed and unflushed, and the parent then
        // reads end of file and gets "timeout".
        if (pid == 0)
        {
            ::dup2 (toChild[0], 0);
            ::dup2 (fromChild[1], 1);
            ::close (toChild[1]);
            ::close (fromChild[0]);
            ::execl (python.c_str(), python.c_str(), scriptPath.c_str(), node.c_str(), static_cast<char*> (nullptr));
            ::_exit (127);
        }
        ::close (toChild[0]);
        ::close (fromChild[1]);
        // The parent keeps only the write end to the script's input and the read end of its
        // output.
        input = toChild[1];
        output = fromChild[0];
    }

    // Closing the input is the script's cue to unplug and end; if it has not exited within
    // timeoutMs it is killed and reaped. The output is closed only after the child is gone, so the
    // script's last writes never meet a closed pipe.
    ~OutsideDevice()
    {
        if (input >= 0)
            ::close (input); // the script unplugs and ends at the end of its input
        if (pid > 0 && ! waitForExit())
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
        if (output >= 0)
            ::close (output);
    }

    // The newline ends the command for the script, and the length counts it, so "unplug" writes 7
    // bytes.
    void send (const std::string& command) { (void) ! ::write (input, (command + "\n").data(), command.size() + 1); }

    // The next event line, or "timeout".
    std::string nextLine()
    {
        // A whole line already buffered is returned before anything new is read; only when no line
        // is complete does it wait for more bytes.
        for (;;)
        {
            const auto end = buffered.find ('\n');
            if (end != std::string::npos)
            {
                // With "connected\naccess 3\n" buffered, end is 9: the call returns "connected"
                // and leaves "access 3\n" for the next call.
                std::string line = buffered.substr (0, end);
                buffered.erase (0, end + 1);
                return line;
            }
            pollfd readable { output, POLLIN, 0 };
            char chunk[256];
            // A poll timeout, a poll error and end of file all give a length not above zero. The
            // wait restarts for every chunk, so a line that arrives in pieces may take more than
            // timeoutMs in total.
            const ssize_t length = ::poll (&readable, 1, timeoutMs) == 1 ? ::read (output, chunk, sizeof chunk) : -1;
            if (length <= 0)
                return "timeout";
            buffered.append (chunk, static_cast<size_t> (length));
        }
    }

private:
    // Checks without blocking every 10 ms until the deadline; poll on zero descriptors serves only
    // as the sleep.
    bool waitForExit()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (::waitpid (pid, nullptr, WNOHANG) == pid)
                return true;
            pollfd none {};
            ::poll (&none, 0, 10);
        }
        return false;
    }

    pid_t pid = -1;
    int input = -1, output = -1;
    // Bytes read past the last returned line, kept for the next call.
    std::string buffered;
};

struct EnumeratedDevice
{
    std::string path;
    std::string hardwareIds; // REG_MULTI_SZ as it stands
};

// Lists the present interfaces of the HID class. For each one it makes a size query, then the
// detail call that yields the path and the device record, then reads that record's hardware IDs.
std::vector<EnumeratedDevice> presentHidDevices()
{
    GUID hid;
    HidD_GetHidGuid (&hid);
    std::vector<EnumeratedDevice> found;
    HDEVINFO set = SetupDiGetClassDevsA (&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return found;
    SP_DEVICE_INTERFACE_DATA data {};
    data.cbSize = sizeof data;
    // The loop ends at the first index for which enumeration fails, which includes running out of
    // interfaces.
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces (set, nullptr, &hid, i, &data); ++i)
    {
        DWORD required = 0;
        // With no buffer, this call only reports the size it needs; its failure is expected and
        // not checked.
        SetupDiGetDeviceInterfaceDetailA (set, &data, nullptr, 0, &required, nullptr);
        std::vector<char> block (required);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*> (block.data());
        // cbSize must be the size of the fixed structure, not of the whole block, or the detail
        // call refuses it.
        detail->cbSize = sizeof (SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        SP_DEVINFO_DATA device {};
        device.cbSize = sizeof device;
        if (! SetupDiGetDeviceInterfaceDetailA (set, &data, detail, required, nullptr, &device))
            continue;
        char ids[512] = {};
        DWORD type = 0, idsSize = 0;
        // Only a REG_MULTI_SZ answer is kept, with all idsSize bytes including its NUL
        // terminators; any other type, or a read that sets no type, leaves an empty string.
        SetupDiGetDeviceRegistryPropertyA (set, &device, SPDRP_HARDWAREID, &type,
                                           reinterpret_cast<PBYTE> (ids), sizeof ids, &idsSize);
        found.push_back ({ detail->DevicePath, std::string (ids, type == REG_MULTI_SZ ? idsSize : 0) });
    }
    SetupDiDestroyDeviceInfoList (set);
    return found;
}

// Shared read and write let the test hold several opens at once. The overlapped flag lets a read
// stay pending while another handle writes. Access 0 opens for queries only.
HANDLE openDevice (const std::string& path, DWORD access)
{
    return CreateFileA (path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED, nullptr);
}

// One overlapped read with its own event and buffer.
struct PendingRead
{
    // Not owned: the destructor closes only the event.
    HANDLE file;
    // Manual reset and initially clear, so the wait in finish still sees a completion that
    // happened before the wait began.
    HANDLE event = CreateEventA (nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED overlapped {};
    // The 0xEE fill shows afterwards whether a failed read wrote anything.
    std::vector<uint8_t> buffer = std::vector<uint8_t> (65, 0xEE);

    // The read starts at construction. A read that completes at once is accepted; any other
    // failure must be ERROR_IO_PENDING.
    explicit PendingRead (HANDLE handle) : file (handle)
    {
        overlapped.hEvent = event;
        DWORD done = 0;
        if (! ReadFile (file, buffer.data(), 65, &done, &overlapped))
        {
            EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_IO_PENDING));
        }
    }
    ~PendingRead() { CloseHandle (event); }

    // The completed read's result and its last error.
    std::pair<BOOL, DWORD> finish (DWORD& done)
    {
        // GetOverlappedResult is told not to wait because the event wait has already done so. The
        // error is taken at once, before another call can change it, and is 0 on success.
        EXPECT_EQ (WaitForSingleObject (event, timeoutMs), WAIT_OBJECT_0);
        const BOOL ok = GetOverlappedResult (file, &overlapped, &done, FALSE);
        return { ok, ok ? 0 : GetLastError() };
    }
};

TEST (OutsideDevice, FollowsTheDocumentedRootFormatAndProtocol)
{
    const std::string python = findPython();
    if (python.empty())
        GTEST_SKIP() << "python3 is not installed";
    // Declared before the device, so the device is destroyed first and its script ends while the
    // root still exists.
    ScratchRoot root;
    OutsideDevice device (python, "outside-01");
    // The script reports "plugged" before the device is looked for, so enumeration cannot run
    // ahead of it.
    ASSERT_EQ (device.nextLine(), "plugged");

    // Enumeration: the interface path and the hardware IDs, in order.
    const auto devices = presentHidDevices();
    ASSERT_EQ (devices.size(), 1u);
    EXPECT_EQ (devices[0].path, expectedPath);
    // The literal's own terminating NUL counts in sizeof, giving each ID its NUL plus the list's
    // final one.
    const char ids[] = "USB\\VID_F00D&PID_0042&REV_0107\0USB\\VID_F00D&PID_0042\0"; // and the literal's NUL
    EXPECT_EQ (devices[0].hardwareIds, std::string (ids, sizeof ids));

    // A query-only open makes no connection; identity and capabilities.
    const HANDLE query = openDevice (expectedPath, 0);
    ASSERT_NE (query, INVALID_HANDLE_VALUE);
    HIDD_ATTRIBUTES attributes {};
    attributes.Size = sizeof attributes;
    ASSERT_TRUE (HidD_GetAttributes (query, &attributes));
    EXPECT_EQ (attributes.VendorID, 0xF00D);
    EXPECT_EQ (attributes.ProductID, 0x0042);
    EXPECT_EQ (attributes.VersionNumber, 0x0107);
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    ASSERT_TRUE (HidD_GetPreparsedData (query, &preparsed));
    HIDP_CAPS caps {};
    ASSERT_EQ (HidP_GetCaps (preparsed, &caps), HIDP_STATUS_SUCCESS);
    EXPECT_EQ (caps.UsagePage, 0xFF00);
    EXPECT_EQ (caps.Usage, 1);
    // Windows counts the report ID byte in these lengths.
    EXPECT_EQ (caps.InputReportByteLength, 65);
    EXPECT_EQ (caps.OutputReportByteLength, 65);
    EXPECT_EQ (caps.FeatureReportByteLength, 0);
    HidD_FreePreparsedData (preparsed);
    CloseHandle (query);

    // Each read/write open is one connection whose first message is its access byte.
    const HANDLE both = openDevice (expectedPath, GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE (both, INVALID_HANDLE_VALUE);
    EXPECT_EQ (device.nextLine(), "connected");
    // The access numbers follow the three opens: read with write gives 3, read alone 1, write
    // alone 2.
    EXPECT_EQ (device.nextLine(), "access 3");
    const HANDLE reader = openDevice (expectedPath, GENERIC_READ);
    ASSERT_NE (reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ (device.nextLine(), "connected");
    EXPECT_EQ (device.nextLine(), "access 1");
    const HANDLE writer = openDevice (expectedPath, GENERIC_WRITE);
    ASSERT_NE (writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ (device.nextLine(), "connected");
    EXPECT_EQ (device.nextLine(), "access 2");

    // An output report comes back as an input report to every reader, whole.
    std::vector<uint8_t> report (65);
    for (size_t i = 1; i < report.size(); ++i)
        report[i] = static_cast<uint8_t> (0x80 + i);
    {
        // Both reads are posted before the write, so each is already waiting when the report comes
        // back; the write-only handle reads nothing.
        PendingRead onBoth (both), onReader (reader);
        DWORD written = 0;
        ASSERT_TRUE (WriteFile (writer, report.data(), 65, &written, nullptr));
        EXPECT_EQ (written, 65u);
        for (auto* read : { &onBoth, &onReader })
        {
            DWORD done = 0;
            EXPECT_EQ (read->finish (done), std::make_pair (TRUE, DWORD (0)));
            EXPECT_EQ (done, 65u);
            EXPECT_EQ (read->buffer, report);
        }
    }

    // Unplug: a pending read fails as disconnected, and the device is gone.
    {
        // The read is pending before the unplug, which must end it with an error and leave its
        // buffer untouched.
        PendingRead waiting (both);
        device.send ("unplug");
        EXPECT_EQ (device.nextLine(), "unplugged");
        DWORD done = 0;
        EXPECT_EQ (waiting.finish (done), std::make_pair (FALSE, DWORD (ERROR_DEVICE_NOT_CONNECTED)));
        EXPECT_EQ (waiting.buffer, std::vector<uint8_t> (65, 0xEE));
    }
    // The handles stay open, but calls through them fail; enumeration and a new open find nothing.
    EXPECT_FALSE (HidD_GetAttributes (both, &attributes));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_DEVICE_NOT_CONNECTED));
    DWORD written = 0;
    EXPECT_FALSE (WriteFile (both, report.data(), 65, &written, nullptr));
    EXPECT_TRUE (presentHidDevices().empty());
    EXPECT_EQ (openDevice (expectedPath, GENERIC_READ), INVALID_HANDLE_VALUE);
    // The handles must still be closed, and closing each succeeds after the unplug.
    for (HANDLE handle : { both, reader, writer })
        EXPECT_TRUE (CloseHandle (handle));
}
} // namespace
