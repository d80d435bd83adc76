// The library's global state: one instance per process, zero, null or empty at load.
#pragma once

#include "DeviceRecord.h"
#include "ReaderRecord.h"

#include <atomic>
#include <mutex>

constexpr int slotCount = 128;
constexpr int DeviceTypeNone = -1;
constexpr int DeviceTypeController = 38;

extern HANDLE clientMutex;              // "Global\REDOZADU", held while a client has the library
extern HMODULE hidModule;               // "HID.DLL", held until finalisation
extern HINSTANCE instanceHandle;        // the client's module, for the window class
// Class, hidden window and notification set up. Atomic: the hidden window's procedure
// reads it on the window's thread, which after finalising on another thread or a
// take-over is not the client's.
extern std::atomic<int> initialised;
extern HWND notificationWindow;         // hidden "HIDCOM" window for device changes
extern HDEVNOTIFY notificationHandle;   // its USB device-interface registration

// Where and what to post; read by the read threads, so guarded by callbackLock.
extern HWND callbackWindow;
extern UINT inputMsg;
extern UINT arrivalMsg;
extern UINT removalMsg;
extern std::mutex callbackLock;

extern int started;                     // read threads run; rescans merge (deviceListLock)
extern int deviceTypes[slotCount];      // the slot table
extern int previousDeviceTypes[slotCount];
extern DeviceRecord* deviceList;        // record i belongs to HID number i
extern int deviceCount;
extern ReaderRecord readers[slotCount]; // reader i serves HID number i

extern uint8_t lastCommand[payloadSize];  // last input payload that began with 0x18
extern std::mutex lastCommandLock;

// Held by every rescan, by HID_Stop and by whoever reads deviceList or deviceTypes off
// the client's thread (HID_Write), so no record is read while it is freed or moved;
// also by every reader and writer of started.
// Recursive: a rescan runs inside exports that already hold it.
extern std::recursive_mutex deviceListLock;

// Brings the device list, the slot types and the readers up to date (full rebuild when
// not started, merge when started). Takes deviceListLock itself.
void RescanDevices();
// Frees the device list and leaves none; the caller holds deviceListLock.
void ClearDeviceList();
// RescanDevices, then the number of slots whose type is not DeviceTypeNone.
int CountDevices();

// Audio refresh after a rescan that added devices: clears every record's audio fields
// and rebuilds the association. Called with deviceListLock held; defined with the
// audio association (AudioAssociation.cpp).
void RefreshAudioAssociation();
