// A read thread and the record it reads through; its payload store is entry 0 of the
// record's input value table.
#pragma once

#include "DeviceRecord.h"

#include <atomic>
#include <mutex>

struct ReaderRecord
{
    DeviceRecord device;
    std::atomic<int> stopRequested;
    HANDLE thread;
    int hidNo;
    // Auto-reset: signalled when the pending read completes, and by the stopper so the
    // thread notices the stop at once. Lives from the start to the stop of the reader.
    HANDLE event;
    // Set by the thread when it ended on its own (the device went away or a read failed).
    std::atomic<int> ended;
    // Readers of this slot that ended on their own, one after another, without a report;
    // kept when an ended reader is replaced, cleared by a report and by any other stop.
    std::atomic<int> endsWithoutReport;
    // Whether the payload store holds a payload the controller sent: not before the
    // reader's first report, unless it took over its predecessor's. Under payloadLock.
    bool holdsPayload;
    // Guards the payload store and the record's buffers against HID_Input and against
    // the stopper closing the record.
    std::mutex payloadLock;
};

// Opens the reader on path for overlapped reading and starts its thread; the reader
// stays idle when either fails. A reader given a payload starts with it in its store.
bool StartReader (ReaderRecord* reader, const char* path, int hidNo, const uint8_t* payload = nullptr);
// Stops and joins the thread, closes the record; the reader is idle.
void StopReader (ReaderRecord* reader);
bool ReaderRunning (const ReaderRecord* reader);
// A reader for path on slot hidNo: a running one is kept; one that ended on its own is
// replaced by a new one, which takes over its payload.
void EnsureReader (ReaderRecord* reader, const char* path, int hidNo);
