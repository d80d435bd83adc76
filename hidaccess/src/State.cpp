// The library's global state. Static storage: everything is zero, null or empty at load.
#include "State.h"

HANDLE clientMutex;
HMODULE hidModule;
HINSTANCE instanceHandle;
std::atomic<int> initialised;
HWND notificationWindow;
HDEVNOTIFY notificationHandle;

HWND callbackWindow;
UINT inputMsg;
UINT arrivalMsg;
UINT removalMsg;
std::mutex callbackLock;

int started;
int deviceTypes[slotCount];
int previousDeviceTypes[slotCount];
DeviceRecord* deviceList;
int deviceCount;
ReaderRecord readers[slotCount];

uint8_t lastCommand[payloadSize];
std::mutex lastCommandLock;

std::recursive_mutex deviceListLock;
