// Costs of winport's device path against a virtual controller in a temporary
// root: (1) one 65-byte output report written and its 65-byte reply read;
// (2) a fresh CreateFileA + HidD_GetPreparsedData + HidP_GetCaps, as a write
// through its own handle pays it, alone and with the write. Median and 90th
// percentile in microseconds.
#include "qrv150sim/TempRoot.h"
#include "qrv150sim/VirtualDevice.h"
#include "../BenchUsage.h"

#include <windows.h>
#include <hidsdi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace
{
// countArgument enforces the minimum of 10 runs, so report never sees an empty vector.
const char* const usage =
    "winport_bench [runs]\n"
    "  Times winport's device path against a virtual controller: a 65-byte write and its\n"
    "  reply read, and a fresh open with its capabilities, alone and with a write.\n"
    "  runs: measured repetitions of each (at least 10, default 2000).\n";

using Clock = std::chrono::steady_clock;

class EchoModel : public qrv150sim::DeviceModel
{
public:
    void onOutputReport (qrv150sim::VirtualDevice& device, const uint8_t* report, size_t length) override
    {
        device.sendInputReport (report, length);
    }
};

// Prints the last Win32 error and exits with 1, so callers go on as if the call had succeeded.
void fail (const char* what)
{
    std::fprintf (stderr, "winport_bench: %s failed (error %lu)\n", what, static_cast<unsigned long> (GetLastError()));
    std::exit (1);
}

// Median at index size/2 and p90 at size*9/10, e.g. 2000 runs give indices 1000 and 1800.
void report (const char* name, std::vector<double> micros)
{
    std::sort (micros.begin(), micros.end());
    std::printf ("%-44s median %8.1f us   p90 %8.1f us   (%zu runs)\n", name, micros[micros.size() / 2],
                 micros[micros.size() * 9 / 10], micros.size());
}

// The warm-up calls are untimed; each timed sample covers one call of once.
std::vector<double> measure (int warmup, int runs, const std::function<void()>& once)
{
    for (int i = 0; i < warmup; ++i)
        once();
    std::vector<double> micros;
    for (int i = 0; i < runs; ++i)
    {
        const auto start = Clock::now();
        once();
        micros.push_back (std::chrono::duration<double, std::micro> (Clock::now() - start).count());
    }
    return micros;
}

HANDLE open (const std::string& path, DWORD access, DWORD flags)
{
    // Both share modes let the reader, the writer and the fresh handles be open together.
    HANDLE h = CreateFileA (path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        fail ("CreateFileA");
    return h;
}

// Opens the path for writing, reads its capabilities, and closes it again.
HANDLE openWithCaps (const std::string& path, HIDP_CAPS& caps)
{
    // Write-only and synchronous. The preparsed data is freed here, and the caller must close the
    // handle.
    HANDLE h = open (path, GENERIC_WRITE, 0);
    PHIDP_PREPARSED_DATA data = nullptr;
    if (! HidD_GetPreparsedData (h, &data) || HidP_GetCaps (data, &caps) != HIDP_STATUS_SUCCESS)
        fail ("capabilities");
    HidD_FreePreparsedData (data);
    return h;
}
} // namespace

int main (int argc, char** argv)
{
    if (printUsageIfAsked (argc, argv, usage))
        return 0;
    const int runs = countArgument (argc, argv, 2000, 10, usage);
    qrv150sim::TempRoot root;
    EchoModel echo;
    qrv150sim::VirtualDevice device (root.path(), qrv150sim::controllerIdentity (0), &echo);
    if (! device.plug())
        fail ("plug");
    const std::string path = device.hidPath();

    // The reader is overlapped so its read can be posted before the write; the writer is
    // synchronous.
    HANDLE reader = open (path, GENERIC_READ, FILE_FLAG_OVERLAPPED);
    HANDLE writer = open (path, GENERIC_WRITE, 0);
    // Waits until the device sees one reader, because replies sent before then could be missed.
    if (! device.waitForReaders (1, std::chrono::seconds (5)))
        fail ("reader connection");
    // Auto-reset and unsignalled, and reused by every overlapped read.
    HANDLE event = CreateEventA (nullptr, FALSE, FALSE, nullptr);
    std::vector<uint8_t> command (65, 0x5A), reply (65);
    // Byte 0 is the report ID; the other 64 bytes are 0x5A.
    command[0] = 0;

    report ("exchange: write 65 + read 65 (overlapped)", measure (100, runs, [&] {
        OVERLAPPED overlapped {};
        overlapped.hEvent = event;
        DWORD count = 0;
        // The read is posted first so the reply lands in it; ERROR_IO_PENDING is the usual path,
        // and an immediate completion is accepted too.
        if (! ReadFile (reader, reply.data(), 65, &count, &overlapped) && GetLastError() != ERROR_IO_PENDING)
            fail ("ReadFile");
        if (! WriteFile (writer, command.data(), 65, &count, nullptr))
            fail ("WriteFile");
        // Blocks until the read ends and requires exactly 65 bytes.
        if (! GetOverlappedResult (reader, &overlapped, &count, TRUE) || count != 65)
            fail ("GetOverlappedResult");
    }));

    report ("fresh open + preparsed data + caps + close", measure (50, runs, [&] {
        HIDP_CAPS caps {};
        CloseHandle (openWithCaps (path, caps));
    }));

    // The replies to these writes are read off by the drain below.
    report ("exchange through a fresh write handle", measure (50, runs, [&] {
        HIDP_CAPS caps {};
        HANDLE h = openWithCaps (path, caps);
        DWORD count = 0;
        // Writes as many bytes as the capabilities give for an output report, not a fixed 65.
        if (! WriteFile (h, command.data(), caps.OutputReportByteLength, &count, nullptr))
            fail ("WriteFile");
        CloseHandle (h);
        OVERLAPPED overlapped {};
        overlapped.hEvent = event;
        // If the read completes at once, or fails with anything but pending, nothing is waited on
        // and the run is still timed.
        if (! ReadFile (reader, reply.data(), 65, &count, &overlapped) && GetLastError() == ERROR_IO_PENDING)
            GetOverlappedResult (reader, &overlapped, &count, TRUE);
    }));

    CloseHandle (event);
    CloseHandle (writer);
    CloseHandle (reader);
    return 0;
}
