// Lifetimes around a device interface: reads racing the close of their handle,
// preparsed data used after it was freed, and a device that stops taking
// connections or reports.
#include "ScopedEnvironment.h"
#include "ScratchRoot.h"

#include <windows.h>
#include <hidsdi.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
const std::string hidPath = "\\\\?\\hid#vid_1111&pid_2222#1&0&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// A device node whose socket takes connections into its backlog and never
// sends or reads, so every read stays pending until something ends it.
class SilentDevice
{
public:
    explicit SilentDevice (const ScratchRoot& root, int backlog = 1024)
    {
        root.write ("devices/silent/hid/path", hidPath + "\n");
        root.write ("devices/silent/hid/attributes", "1111 2222 0100\n");
        root.write ("devices/silent/hid/report-descriptor",
                    std::vector<uint8_t> { 0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x40,
                                           0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0 });
        listener = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string socketPath = root.path ("devices/silent/hid/socket");
        std::strncpy (address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        ok = ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof address) == 0 && ::listen (listener, backlog) == 0;
        root.write ("devices/silent/present", "");
    }
    ~SilentDevice()
    {
        ::close (listener);
        for (const int fd : waiting)
            ::close (fd);
    }

    // Connects until the backlog is full, so the next connection waits for an
    // accept that never comes.
    bool fillBacklog (const ScratchRoot& root)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy (address.sun_path, root.path ("devices/silent/hid/socket").c_str(), sizeof address.sun_path - 1);
        for (int i = 0; i < 64; ++i)
        {
            const int fd = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof address) != 0)
            {
                ::close (fd);
                return errno == EAGAIN;
            }
            waiting.push_back (fd);
        }
        return false;
    }

    bool ok = false;

private:
    int listener = -1;
    std::vector<int> waiting;
};

// A read issued while another thread closes the handle either fails at once or
// completes; it never stays pending on a handle that is gone.
TEST (DeviceLifetime, AReadRacingTheCloseOfItsHandleAlwaysEnds)
{
    ScratchRoot root;
    SilentDevice device (root);
    ASSERT_TRUE (device.ok);
    for (int round = 0; round < 200; ++round)
    {
        const HANDLE file = CreateFileA (hidPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE (file, INVALID_HANDLE_VALUE);
        constexpr int reads = 8;
        std::vector<HANDLE> events (reads);
        std::vector<OVERLAPPED> overlapped (reads);
        std::vector<std::vector<uint8_t>> buffers (reads, std::vector<uint8_t> (65));
        std::vector<bool> pending (reads, false);
        std::atomic<bool> go { false };
        std::thread reader ([&] {
            while (! go.load())
                std::this_thread::yield();
            for (int i = 0; i < reads; ++i)
            {
                events[i] = CreateEventA (nullptr, TRUE, FALSE, nullptr);
                overlapped[i].hEvent = events[i];
                DWORD done = 0;
                pending[i] = ! ReadFile (file, buffers[i].data(), 65, &done, &overlapped[i]) && GetLastError() == ERROR_IO_PENDING;
            }
        });
        go.store (true);
        std::this_thread::yield();
        EXPECT_TRUE (CloseHandle (file));
        reader.join();
        for (int i = 0; i < reads; ++i)
        {
            if (pending[i])
            {
                EXPECT_EQ (WaitForSingleObject (events[i], 5000), WAIT_OBJECT_0) << "round " << round << " read " << i;
            }
            CloseHandle (events[i]);
        }
        if (HasFailure())
            return;
    }
}

TEST (DeviceLifetime, PreparsedDataFreedTwiceOrUsedAfterFreeIsRefused)
{
    ScratchRoot root;
    SilentDevice device (root);
    ASSERT_TRUE (device.ok);
    const HANDLE file = CreateFileA (hidPath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE (file, INVALID_HANDLE_VALUE);
    PHIDP_PREPARSED_DATA data = nullptr;
    ASSERT_TRUE (HidD_GetPreparsedData (file, &data));
    HIDP_CAPS caps {};
    EXPECT_EQ (HidP_GetCaps (data, &caps), HIDP_STATUS_SUCCESS);
    EXPECT_TRUE (HidD_FreePreparsedData (data));

    EXPECT_FALSE (HidD_FreePreparsedData (data));
    EXPECT_EQ (HidP_GetCaps (data, &caps), HIDP_STATUS_INVALID_PREPARSED_DATA);
    USHORT length = 1;
    HIDP_VALUE_CAPS values[1];
    EXPECT_EQ (HidP_GetValueCaps (HidP_Input, values, &length, data), HIDP_STATUS_INVALID_PREPARSED_DATA);
    EXPECT_TRUE (CloseHandle (file));
}

// A device that stops taking connections or reports makes the open or the write
// fail within the transfer time limit (5 s), never hang. Without strict mode only: in
// it a write waits as long as the device does, as on Windows.
struct Stall
{
    const char* name;
    bool backlogFull; // else connections are taken but never read
    DWORD flags;      // of the write handle
    DWORD error;
};

const Stall stalls[] = {
    { "OpenOfADeviceNotAccepting", true, 0, ERROR_GEN_FAILURE },
    { "WriteToADeviceNotReading", false, 0, ERROR_SEM_TIMEOUT },
    { "OverlappedWriteToADeviceNotReading", false, FILE_FLAG_OVERLAPPED, ERROR_SEM_TIMEOUT },
};

class StalledDevice : public ::testing::TestWithParam<Stall>
{
protected:
    ScopedEnvironment lenient { "WINPORT_STRICT", "0" };
};

// Generous against a loaded machine: a hang is what must not happen.
constexpr auto stallBound = std::chrono::seconds (15);

TEST_P (StalledDevice, FailsWithinTheTimeLimit)
{
    using Clock = std::chrono::steady_clock;
    ScratchRoot root;
    SilentDevice device (root, 0);
    ASSERT_TRUE (device.ok);
    if (GetParam().backlogFull)
    {
        ASSERT_TRUE (device.fillBacklog (root));
    }

    auto start = Clock::now();
    const HANDLE file = CreateFileA (hidPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, GetParam().flags, nullptr);
    if (GetParam().backlogFull)
    {
        EXPECT_EQ (file, INVALID_HANDLE_VALUE);
        EXPECT_EQ (GetLastError(), GetParam().error);
        EXPECT_LT (Clock::now() - start, stallBound);
        return;
    }
    ASSERT_NE (file, INVALID_HANDLE_VALUE);

    // The socket's buffer takes a few hundred reports; the write after that waits.
    std::vector<uint8_t> report (65, 0x5A);
    report[0] = 0;
    OVERLAPPED overlapped {};
    DWORD done = 0;
    BOOL written = TRUE;
    for (int i = 0; written && i < 100000; ++i)
    {
        start = Clock::now();
        written = WriteFile (file, report.data(), 65, &done, &overlapped);
    }
    EXPECT_FALSE (written);
    EXPECT_EQ (GetLastError(), GetParam().error);
    EXPECT_LT (Clock::now() - start, stallBound);
    EXPECT_TRUE (CloseHandle (file));
}

INSTANTIATE_TEST_SUITE_P (Cases, StalledDevice, ::testing::ValuesIn (stalls),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
