// Read threads: one overlapped read outstanding per reader, the latest payload kept in
// the reader's record, some reports announced to the client.
#include "InputClassification.h"
#include "LibraryHold.h"
#include "Notification.h"
#include "State.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr DWORD waitSlice = 1000;

bool IssueRead (ReaderRecord* reader, HANDLE event, OVERLAPPED* overlapped)
{
    std::memset (overlapped, 0, sizeof (*overlapped));
    overlapped->hEvent = event;
    DeviceRecord& device = reader->device;
    // Never ask for more than the buffer holds.
    const DWORD length = std::min<DWORD> (device.caps.InputReportByteLength, inputBufferSize);
    if (ReadFile (device.handle, device.inputBuffer, length, nullptr, overlapped))
    {
        SetEvent (event);
        return true;
    }
    return GetLastError() == ERROR_IO_PENDING;
}

// The event of a read is also signalled by the stopper, and GetOverlappedResult
// returns on any signal of it, even with the read still pending: only the OVERLAPPED
// tells that the read has really ended.
bool ReadEnded (const OVERLAPPED* overlapped)
{
    return HasOverlappedIoCompleted (overlapped);
}

// A read still pending when the thread ends is cancelled, and the thread waits until it
// has really completed: CancelIo only asks, and the read's buffer and OVERLAPPED are
// released once the thread has ended.
void FinishPendingRead (ReaderRecord* reader, HANDLE event, OVERLAPPED* overlapped)
{
    if (ReadEnded (overlapped))
        return;
    CancelIo (reader->device.handle);
    while (! ReadEnded (overlapped))
        WaitForSingleObject (event, waitSlice);
}

void HandleInputReport (ReaderRecord* reader, int hidNo)
{
    uint8_t previous[payloadSize];
    uint8_t payload[payloadSize];
    {
        std::lock_guard<std::mutex> guard (reader->payloadLock);
        uint8_t* store = reader->device.inputValues[0].data;
        std::memcpy (previous, store, payloadSize);
        std::memcpy (payload, reader->device.inputBuffer + 1, payloadSize);
        std::memcpy (store, payload, payloadSize);
        reader->holdsPayload = true;
    }

    const InputAnnouncement announcement = ClassifyInput (previous, payload, payloadSize);
    std::lock_guard<std::mutex> guard (callbackLock);
    if (callbackWindow == nullptr || ! announcement.post)
        return;
    if (announcement.command)
    {
        std::lock_guard<std::mutex> commandGuard (lastCommandLock);
        std::memcpy (lastCommand, payload, payloadSize);
    }
    PostMessageA (callbackWindow, inputMsg, (WPARAM) hidNo, (LPARAM) announcement.value);
}

// Waits for the pending read in slices, watching the stop flag; true when it completed.
bool AwaitRead (ReaderRecord* reader, HANDLE event, const OVERLAPPED* overlapped)
{
    while (! reader->stopRequested.load())
        if (WaitForSingleObject (event, waitSlice) == WAIT_OBJECT_0 && ReadEnded (overlapped))
            return true;
    return false;
}

// The pause before a reader that ended on its own asks for its replacement: none after
// a reader that took reports, then growing with every end that follows without one, so
// an interface that fails every read at once cannot keep the client's thread rescanning.
DWORD PauseBeforeReplacement (int endsWithoutReport)
{
    constexpr DWORD firstPause = 100, longestPause = 5000;
    if (endsWithoutReport <= 1)
        return 0;
    const int doublings = std::min (endsWithoutReport - 2, 6);
    return std::min<DWORD> (firstPause << doublings, longestPause);
}

// Tells the client's thread that the reader ended on its own (the device went away,
// perhaps only for a moment, or a read failed): its rescan replaces the reader if the
// path is still or again there, whatever change messages it has already handled.
void ReportEnd (ReaderRecord* reader, HANDLE event)
{
    const DWORD pause = PauseBeforeReplacement (++reader->endsWithoutReport);
    if (pause > 0)
    {
        // No read is pending: from here on only the stopper signals the event.
        ResetEvent (event);
        if (! reader->stopRequested.load())
            WaitForSingleObject (event, pause);
    }
    if (reader->stopRequested.load())
        return;
    reader->ended.store (1);
    if (notificationWindow != nullptr)
        PostMessageA (notificationWindow, readerEndedMessage, (WPARAM) reader->hidNo, 0);
}

DWORD WINAPI ReadThreadProc (LPVOID parameter)
{
    ReaderRecord* reader = static_cast<ReaderRecord*> (parameter);
    HANDLE event = reader->event;
    OVERLAPPED overlapped;
    for (;;)
    {
        if (! IssueRead (reader, event, &overlapped))
            break;
        const bool completed = AwaitRead (reader, event, &overlapped);
        if (reader->stopRequested.load())
        {
            FinishPendingRead (reader, event, &overlapped);
            break;
        }
        DWORD transferred = 0;
        // A read that ended in an error (the device went away) is not a report.
        if (! completed || ! GetOverlappedResult (reader->device.handle, &overlapped, &transferred, FALSE))
            break;
        reader->endsWithoutReport.store (0);
        HandleInputReport (reader, reader->hidNo);
        if (reader->stopRequested.load())
            break;
    }
    if (! reader->stopRequested.load())
        ReportEnd (reader, event);
    return 0;
}

// Copies the payload the controller last sent to the reader; false when it sent none.
bool TakePayload (ReaderRecord* reader, uint8_t* payload)
{
    std::lock_guard<std::mutex> guard (reader->payloadLock);
    if (! reader->holdsPayload || reader->device.inputValues == nullptr)
        return false;
    std::memcpy (payload, reader->device.inputValues[0].data, payloadSize);
    return true;
}
} // namespace

bool ReaderRunning (const ReaderRecord* reader)
{
    return reader->thread != nullptr;
}

void EnsureReader (ReaderRecord* reader, const char* path, int hidNo)
{
    if (ReaderRunning (reader) && reader->ended.load())
    {
        // Its thread has ended or is just ending; the next one keeps its count of ends
        // and its payload: an input message it posted may still wait for the client
        // (a change message that rescans is handled before posted ones), and HID_Input
        // must then answer with what the controller sent, not with an empty store.
        const int ends = reader->endsWithoutReport.load();
        uint8_t payload[payloadSize];
        const bool kept = TakePayload (reader, payload);
        StopReader (reader);
        reader->endsWithoutReport.store (ends);
        StartReader (reader, path, hidNo, kept ? payload : nullptr);
        return;
    }
    if (! ReaderRunning (reader))
        StartReader (reader, path, hidNo);
}

bool StartReader (ReaderRecord* reader, const char* path, int hidNo, const uint8_t* payload)
{
    if (ReaderRunning (reader) || path == nullptr)
        return false;
    {
        // The store is filled before the thread can write it.
        std::lock_guard<std::mutex> guard (reader->payloadLock);
        if (! OpenDevice (path, true, false, true, &reader->device))
            return false;
        reader->holdsPayload = payload != nullptr;
        if (payload != nullptr)
            std::memcpy (reader->device.inputValues[0].data, payload, payloadSize);
    }
    reader->stopRequested.store (0);
    reader->ended.store (0);
    reader->hidNo = hidNo;
    reader->event = CreateEventA (nullptr, FALSE, FALSE, nullptr);
    if (reader->event != nullptr)
        reader->thread = CreateThread (nullptr, 0, ReadThreadProc, reader, 0, nullptr);
    if (reader->thread != nullptr)
    {
        HoldLibrary();  // no unload under a running read thread
        return true;
    }
    StopReader (reader);
    return false;
}

void StopReader (ReaderRecord* reader)
{
    if (reader->thread != nullptr)
    {
        reader->stopRequested.store (1);
        SetEvent (reader->event);  // noticed at once, not at the end of the wait slice
        WaitForSingleObject (reader->thread, INFINITE);
        CloseHandle (reader->thread);
        reader->thread = nullptr;
    }
    if (reader->event != nullptr)
        CloseHandle (reader->event);
    reader->event = nullptr;
    reader->endsWithoutReport.store (0);
    std::lock_guard<std::mutex> guard (reader->payloadLock);
    reader->holdsPayload = false;
    CloseDevice (&reader->device);
}
