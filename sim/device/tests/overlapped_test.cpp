// Overlapped reads on a virtual controller: completion at once and later,
// cancellation, removal of the device, oversized reports.
#include "DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace devicetest;
using qrv150sim::controllerIdentity;
using qrv150sim::TempRoot;
using qrv150sim::VirtualDevice;

namespace
{
// Each test starts with a plugged device and one overlapped reader that the device has registered.
// The buffer is prefilled with 0xEE, so any byte the read did not write still shows 0xEE.
class OverlappedRead : public ::testing::Test
{
protected:
    TempRoot root;
    VirtualDevice device { root.path(), controllerIdentity (0) };
    HANDLE reader = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED overlapped {};
    std::vector<uint8_t> buffer = std::vector<uint8_t> (65, 0xEE);

    void SetUp() override
    {
        ASSERT_TRUE (device.plug());
        reader = openInterface (device.hidPath(), GENERIC_READ, FILE_FLAG_OVERLAPPED);
        ASSERT_NE (reader, INVALID_HANDLE_VALUE);
        ASSERT_TRUE (device.waitForReaders (1, 5s));
        // The event auto-resets, so a successful wait consumes the signal. A later wait in the
        // same test then needs a new completion.
        event = CreateEventA (nullptr, FALSE, FALSE, nullptr);
        overlapped.hEvent = event;
    }

    void TearDown() override
    {
        // This check is needed because ClosingTheHandleAbortsThePendingRead closes the reader
        // itself and marks it invalid, and closing it twice would hit a stale handle.
        if (reader != INVALID_HANDLE_VALUE)
            CloseHandle (reader);
        CloseHandle (event);
    }

    // Starts a read that the device has no report for yet.
    void startPendingRead()
    {
        DWORD read = 0;
        // No report has been sent yet, so the read must go pending instead of completing.
        ASSERT_FALSE (ReadFile (reader, buffer.data(), 65, &read, &overlapped));
        ASSERT_EQ (GetLastError(), static_cast<DWORD> (ERROR_IO_PENDING));
        EXPECT_FALSE (HasOverlappedIoCompleted (&overlapped));
    }
};

TEST_F (OverlappedRead, CompletesLaterAndSignalsItsEvent)
{
    startPendingRead();
    DWORD read = 0;
    // With bWait FALSE on a pending read, the call returns at once and fails with
    // ERROR_IO_INCOMPLETE instead of blocking.
    EXPECT_FALSE (GetOverlappedResult (reader, &overlapped, &read, FALSE));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_IO_INCOMPLETE));

    ASSERT_EQ (device.sendInputReport (report (0x30)), 1u);
    ASSERT_EQ (WaitForSingleObject (event, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE (HasOverlappedIoCompleted (&overlapped));
    // InternalHigh already holds the 65 bytes transferred when the event fires, before
    // GetOverlappedResult reads it.
    EXPECT_EQ (overlapped.InternalHigh, 65u);
    ASSERT_TRUE (GetOverlappedResult (reader, &overlapped, &read, FALSE));
    EXPECT_EQ (read, 65u);
    EXPECT_EQ (buffer, report (0x30));
}

TEST_F (OverlappedRead, CompletesAtOnceWhenAReportIsWaiting)
{
    // A Unix socket queues the report at the reader before the send returns.
    ASSERT_EQ (device.sendInputReport (report (0x31)), 1u);
    DWORD read = 0;
    ASSERT_TRUE (ReadFile (reader, buffer.data(), 65, &read, &overlapped));
    EXPECT_EQ (read, 65u);
    EXPECT_EQ (buffer, report (0x31));
    EXPECT_TRUE (HasOverlappedIoCompleted (&overlapped));
    EXPECT_EQ (WaitForSingleObject (event, 0), WAIT_OBJECT_0); // signalled at completion, as on Windows
}

TEST_F (OverlappedRead, GetOverlappedResultWaitsForCompletion)
{
    startPendingRead();
    std::thread sender ([this] {
        std::this_thread::sleep_for (20ms); // only to let the wait start first
        device.sendInputReport (report (0x32));
    });
    DWORD read = 0;
    // With bWait TRUE the call blocks until the report sent by the other thread completes the
    // read.
    EXPECT_TRUE (GetOverlappedResult (reader, &overlapped, &read, TRUE));
    EXPECT_EQ (read, 65u);
    sender.join();
}

// Windows waits once on the OVERLAPPED's event and then reads the OVERLAPPED: an event
// signalled by someone else ends the wait while the read is still pending, and the
// call succeeds (pending is a success status) with nothing transferred.
TEST_F (OverlappedRead, GetOverlappedResultReturnsPendingWhenItsEventIsSignalledByAnother)
{
    startPendingRead();
    // The event is signalled while no report exists, so the read is still pending when the wait
    // below ends.
    ASSERT_TRUE (SetEvent (event));
    DWORD read = 12345;
    EXPECT_TRUE (GetOverlappedResult (reader, &overlapped, &read, TRUE));
    EXPECT_EQ (read, 0u);
    EXPECT_FALSE (HasOverlappedIoCompleted (&overlapped));
    EXPECT_EQ (buffer, std::vector<uint8_t> (65, 0xEE));

    // The same pending read still completes normally once a report arrives, into the same buffer.
    ASSERT_EQ (device.sendInputReport (report (0x35)), 1u);
    ASSERT_EQ (WaitForSingleObject (event, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE (GetOverlappedResult (reader, &overlapped, &read, FALSE));
    EXPECT_EQ (read, 65u);
    EXPECT_EQ (buffer, report (0x35));
}

// Without an event the wait is on the file, which its next completion signals.
TEST_F (OverlappedRead, GetOverlappedResultWithoutAnEventWaitsOnTheFile)
{
    // With no event set, completion signals the file handle itself. It is not signalled before the
    // report and is signalled after it.
    overlapped.hEvent = nullptr;
    startPendingRead();
    EXPECT_EQ (WaitForSingleObject (reader, 0), static_cast<DWORD> (WAIT_TIMEOUT));
    std::thread sender ([this] {
        std::this_thread::sleep_for (20ms); // only to let the wait start first
        device.sendInputReport (report (0x36));
    });
    DWORD read = 0;
    EXPECT_TRUE (GetOverlappedResult (reader, &overlapped, &read, TRUE));
    EXPECT_TRUE (HasOverlappedIoCompleted (&overlapped));
    EXPECT_EQ (read, 65u);
    EXPECT_EQ (buffer, report (0x36));
    EXPECT_EQ (WaitForSingleObject (reader, 0), WAIT_OBJECT_0);
    sender.join();
}

TEST_F (OverlappedRead, CancelledReadFailsAbortedAndItsReportGoesToTheNextRead)
{
    startPendingRead();
    // CancelIo from the issuing thread makes the read complete as aborted and signals its event.
    // The buffer is left untouched.
    ASSERT_TRUE (CancelIo (reader));
    ASSERT_EQ (WaitForSingleObject (event, 5000), WAIT_OBJECT_0);
    DWORD read = 0;
    EXPECT_FALSE (GetOverlappedResult (reader, &overlapped, &read, TRUE));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_OPERATION_ABORTED));
    EXPECT_EQ (read, 0u);
    EXPECT_EQ (buffer, std::vector<uint8_t> (65, 0xEE));

    // The report sent after the cancellation must go to the next read, which may complete at once
    // or go pending. It must never land in the aborted buffer.
    device.sendInputReport (report (0x33));
    std::vector<uint8_t> next (65);
    OVERLAPPED second {};
    second.hEvent = event;
    if (! ReadFile (reader, next.data(), 65, &read, &second))
    {
        ASSERT_EQ (GetLastError(), static_cast<DWORD> (ERROR_IO_PENDING));
        ASSERT_TRUE (GetOverlappedResult (reader, &second, &read, TRUE));
    }
    EXPECT_EQ (next, report (0x33));
    EXPECT_EQ (buffer, std::vector<uint8_t> (65, 0xEE));
}

// Cancels while reports arrive: a read either completed (its buffer holds a
// whole report) or was aborted (its buffer untouched), and nothing is written to
// it after its completion.
TEST_F (OverlappedRead, CancelRacingArrivalNeverWritesAnAbortedBuffer)
{
    // The sender sends reports without pause, so arrivals race the cancellation in every round.
    std::atomic<bool> running { true };
    std::thread sender ([&] {
        while (running)
            device.sendInputReport (report (0x50));
    });
    for (int round = 0; round < 300; ++round)
    {
        std::fill (buffer.begin(), buffer.end(), 0xEE);
        DWORD read = 0;
        // A read that completed at once has nothing to cancel, so that round is skipped.
        if (ReadFile (reader, buffer.data(), 65, &read, &overlapped))
            continue;
        ASSERT_EQ (GetLastError(), static_cast<DWORD> (ERROR_IO_PENDING));
        ASSERT_TRUE (CancelIo (reader));
        // Waiting with bWait TRUE settles the read as one of the two outcomes before the buffer is
        // inspected.
        const bool completed = GetOverlappedResult (reader, &overlapped, &read, TRUE) != FALSE;
        const auto afterCancel = buffer;
        if (completed)
            EXPECT_EQ (afterCancel, report (0x50));
        else
        {
            EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_OPERATION_ABORTED));
            EXPECT_EQ (afterCancel, std::vector<uint8_t> (65, 0xEE));
        }
        // Yielding gives a late write into the buffer a chance to happen before the check that the
        // buffer still matches the snapshot.
        std::this_thread::yield();
        EXPECT_EQ (buffer, afterCancel);
    }
    running = false;
    sender.join();
}

TEST_F (OverlappedRead, CancelIoLeavesReadsOfOtherThreadsPending)
{
    startPendingRead();
    // CancelIo from another thread succeeds, but it only reaches that thread's own I/O, so this
    // thread's read stays pending.
    std::thread other ([this] { EXPECT_TRUE (CancelIo (reader)); });
    other.join();
    EXPECT_FALSE (HasOverlappedIoCompleted (&overlapped));
    ASSERT_TRUE (CancelIo (reader));
    // CancelIo only asks: the read completes as aborted and signals its event.
    ASSERT_EQ (WaitForSingleObject (event, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE (HasOverlappedIoCompleted (&overlapped));
    // The completion code is the same one expected later for a read cancelled when its thread
    // ends.
    EXPECT_EQ (overlapped.Internal, 0xC0000120u);
}

TEST_F (OverlappedRead, PendingReadFailsWhenTheDeviceIsRemoved)
{
    startPendingRead();
    // Removing the device completes the pending read with ERROR_DEVICE_NOT_CONNECTED and no data.
    // A read started afterwards fails at once with the same error.
    device.unplug();
    ASSERT_EQ (WaitForSingleObject (event, 5000), WAIT_OBJECT_0);
    DWORD read = 0;
    EXPECT_FALSE (GetOverlappedResult (reader, &overlapped, &read, FALSE));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ (buffer, std::vector<uint8_t> (65, 0xEE));

    EXPECT_FALSE (ReadFile (reader, buffer.data(), 65, &read, &overlapped));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_DEVICE_NOT_CONNECTED));
}

TEST_F (OverlappedRead, ClosingTheHandleAbortsThePendingRead)
{
    startPendingRead();
    // reader is set to invalid so that TearDown does not close it a second time.
    ASSERT_TRUE (CloseHandle (reader));
    reader = INVALID_HANDLE_VALUE;
    // A zero timeout shows that the pending read was completed by the time CloseHandle returned.
    EXPECT_EQ (WaitForSingleObject (event, 0), WAIT_OBJECT_0);
    EXPECT_EQ (overlapped.Internal, 0xC0000120u);
}

TEST_F (OverlappedRead, OversizedReportIsCutToTheBufferAndReportedAsAnError)
{
    startPendingRead();
    // A 100-byte report into a 65-byte read fills the buffer with the report's first 65 bytes. The
    // read reports 65 bytes transferred but fails with ERROR_MORE_DATA.
    ASSERT_EQ (device.sendInputReport (report (0x34, 100)), 1u);
    DWORD read = 0;
    EXPECT_FALSE (GetOverlappedResult (reader, &overlapped, &read, TRUE));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_MORE_DATA));
    EXPECT_EQ (read, 65u);
    EXPECT_TRUE (std::equal (buffer.begin(), buffer.end(), report (0x34, 100).begin()));
}

TEST_F (OverlappedRead, BufferShorterThanTheInputReportIsRefused)
{
    DWORD read = 0;
    // A buffer of 64 bytes, shorter than the 65-byte input report, is refused before any read is
    // started.
    EXPECT_FALSE (ReadFile (reader, buffer.data(), 64, &read, &overlapped));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_INVALID_USER_BUFFER));
}

// The device sends fewer bytes than its input report length; the HID class still
// hands over a whole report, the missing bytes zero, however the read completes.
enum class ShortReportRead { pending, waiting, synchronous };

// This gives each parameter its test name. The synchronous case breaks out of the switch to the
// final return, so every enumerator yields a name.
std::string shortReportReadName (ShortReportRead read)
{
    switch (read)
    {
        case ShortReportRead::pending: return "PendingRead";
        case ShortReportRead::waiting: return "ReportWaiting";
        case ShortReportRead::synchronous: break;
    }
    return "SynchronousRead";
}

class ShortReport : public ::testing::TestWithParam<ShortReportRead>
{
};

TEST_P (ShortReport, IsHandedOverWholeWithZerosAfterIt)
{
    TempRoot root;
    VirtualDevice device (root.path(), controllerIdentity (0));
    ASSERT_TRUE (device.plug());
    // The pending and waiting cases open an overlapped handle; the synchronous case opens a plain
    // one.
    const bool overlappedRead = GetParam() != ShortReportRead::synchronous;
    HANDLE reader = openInterface (device.hidPath(), GENERIC_READ, overlappedRead ? FILE_FLAG_OVERLAPPED : 0);
    ASSERT_NE (reader, INVALID_HANDLE_VALUE);
    ASSERT_TRUE (device.waitForReaders (1, 5s));
    // A 9-byte report is expected to arrive as 65 bytes: its own 9 bytes followed by 56 zeros.
    const auto shortReport = report (0x40, 9);
    std::vector<uint8_t> expected = shortReport;
    expected.resize (65, 0);

    // The buffer is 70 bytes, longer than the report, so the check after the read shows that
    // exactly 65 bytes were written and the last 5 still hold 0xEE.
    std::vector<uint8_t> buffer (70, 0xEE);
    DWORD read = 0;
    // The waiting and synchronous cases send the report before reading, because a blocking read on
    // this thread would otherwise wait for a report no one sends. The pending case sends only
    // after ReadFile has returned pending.
    if (GetParam() != ShortReportRead::pending)
    {
        ASSERT_EQ (device.sendInputReport (shortReport), 1u);
    }
    if (overlappedRead)
    {
        HANDLE event = CreateEventA (nullptr, TRUE, FALSE, nullptr);
        OVERLAPPED overlapped {};
        overlapped.hEvent = event;
        if (! ReadFile (reader, buffer.data(), 70, &read, &overlapped))
        {
            ASSERT_EQ (GetLastError(), static_cast<DWORD> (ERROR_IO_PENDING));
            ASSERT_EQ (device.sendInputReport (shortReport), 1u);
            ASSERT_TRUE (GetOverlappedResult (reader, &overlapped, &read, TRUE));
        }
        CloseHandle (event);
    }
    else
    {
        ASSERT_TRUE (ReadFile (reader, buffer.data(), 70, &read, nullptr));
    }
    EXPECT_EQ (read, 65u);
    EXPECT_EQ (std::vector<uint8_t> (buffer.begin(), buffer.begin() + 65), expected);
    EXPECT_EQ (std::vector<uint8_t> (buffer.begin() + 65, buffer.end()), std::vector<uint8_t> (5, 0xEE));
    CloseHandle (reader);
}

INSTANTIATE_TEST_SUITE_P (Reads, ShortReport,
                          ::testing::Values (ShortReportRead::pending, ShortReportRead::waiting, ShortReportRead::synchronous),
                          [] (const auto& info) { return shortReportReadName (info.param); });

// A read left pending by a thread that ends is cancelled with the thread, before a
// CreateThread thread's handle is signalled; the report that comes after it goes to
// the next read, never into the ended thread's buffer.
struct EndedThreadRead
{
    // The buffer, OVERLAPPED, handle and pending flag are shared with the short-lived thread. They
    // outlive it so the test can inspect them after the thread ends.
    std::vector<uint8_t> buffer = std::vector<uint8_t> (65, 0xEE);
    OVERLAPPED overlapped {};
    HANDLE file = nullptr;
    bool pending = false;
};

DWORD WINAPI issueReadAndEnd (LPVOID parameter)
{
    auto* read = static_cast<EndedThreadRead*> (parameter);
    DWORD done = 0;
    // pending is set only when ReadFile returned ERROR_IO_PENDING. An immediate completion or any
    // other failure leaves it false, and the test then fails.
    read->pending = ! ReadFile (read->file, read->buffer.data(), 65, &done, &read->overlapped)
                    && GetLastError() == ERROR_IO_PENDING;
    return 0;
}

// A true parameter starts the thread with CreateThread and waits on its handle; false uses
// std::thread and join.
class ReadOfAnEndedThread : public ::testing::TestWithParam<bool> // made by CreateThread
{
};

TEST_P (ReadOfAnEndedThread, IsCancelledWithItsThread)
{
    TempRoot root;
    VirtualDevice device (root.path(), controllerIdentity (0));
    ASSERT_TRUE (device.plug());
    HANDLE reader = openInterface (device.hidPath(), GENERIC_READ, FILE_FLAG_OVERLAPPED);
    ASSERT_NE (reader, INVALID_HANDLE_VALUE);
    ASSERT_TRUE (device.waitForReaders (1, 5s));
    // This is allocated on the heap so its address stays fixed for the thread that uses it.
    auto ended = std::make_unique<EndedThreadRead>();
    ended->file = reader;
    ended->overlapped.hEvent = CreateEventA (nullptr, TRUE, FALSE, nullptr);
    if (GetParam())
    {
        HANDLE thread = CreateThread (nullptr, 0, issueReadAndEnd, ended.get(), 0, nullptr);
        ASSERT_NE (thread, nullptr);
        // When the thread handle is signalled, the read must already be cancelled. That is why the
        // event is then checked with a zero timeout.
        ASSERT_EQ (WaitForSingleObject (thread, INFINITE), WAIT_OBJECT_0);
        CloseHandle (thread);
    }
    else
    {
        std::thread ([&] { issueReadAndEnd (ended.get()); }).join();
    }
    ASSERT_TRUE (ended->pending);
    EXPECT_EQ (WaitForSingleObject (ended->overlapped.hEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ (ended->overlapped.Internal, 0xC0000120u);
    DWORD read = 0;
    EXPECT_FALSE (GetOverlappedResult (reader, &ended->overlapped, &read, FALSE));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_OPERATION_ABORTED));

    // The report after the thread ended must reach the new read, and the ended thread's buffer
    // must still hold 0xEE.
    ASSERT_EQ (device.sendInputReport (report (0x60)), 1u);
    std::vector<uint8_t> next (65);
    OVERLAPPED second {};
    second.hEvent = CreateEventA (nullptr, TRUE, FALSE, nullptr);
    if (! ReadFile (reader, next.data(), 65, &read, &second))
    {
        ASSERT_EQ (GetLastError(), static_cast<DWORD> (ERROR_IO_PENDING));
        ASSERT_TRUE (GetOverlappedResult (reader, &second, &read, TRUE));
    }
    EXPECT_EQ (next, report (0x60));
    EXPECT_EQ (ended->buffer, std::vector<uint8_t> (65, 0xEE));
    CloseHandle (second.hEvent);
    CloseHandle (ended->overlapped.hEvent);
    CloseHandle (reader);
}

INSTANTIATE_TEST_SUITE_P (Threads, ReadOfAnEndedThread, ::testing::Bool(),
                          [] (const auto& info) { return std::string (info.param ? "CreateThread" : "OtherThread"); });

TEST (SynchronousRead, FailsWhenTheDeviceIsRemovedDuringTheRead)
{
    TempRoot root;
    VirtualDevice device (root.path(), controllerIdentity (0));
    ASSERT_TRUE (device.plug());
    HANDLE reader = openInterface (device.hidPath(), GENERIC_READ);
    ASSERT_TRUE (device.waitForReaders (1, 5s));
    // The remover unplugs the device while the blocking read waits. The read must then return with
    // ERROR_DEVICE_NOT_CONNECTED instead of staying blocked.
    std::thread remover ([&] {
        std::this_thread::sleep_for (20ms); // only to let the read start first
        device.unplug();
    });
    uint8_t buffer[65];
    DWORD read = 0;
    EXPECT_FALSE (ReadFile (reader, buffer, 65, &read, nullptr));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_DEVICE_NOT_CONNECTED));
    remover.join();
    CloseHandle (reader);
}

TEST (SynchronousWrite, FailsOnceTheDeviceIsGone)
{
    TempRoot root;
    VirtualDevice device (root.path(), controllerIdentity (0));
    ASSERT_TRUE (device.plug());
    HANDLE writer = openInterface (device.hidPath(), GENERIC_WRITE);
    // The writer is opened while the device is plugged. Unplugging makes the same handle's writes
    // fail with ERROR_DEVICE_NOT_CONNECTED.
    device.unplug();
    const auto bytes = report (1);
    DWORD written = 0;
    EXPECT_FALSE (WriteFile (writer, bytes.data(), 65, &written, nullptr));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_DEVICE_NOT_CONNECTED));
    CloseHandle (writer);
}
} // namespace
