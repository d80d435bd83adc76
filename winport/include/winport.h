// winport's own additions to the Windows API, for programs that run on it.
#pragma once

#include <windows.h>

// A file descriptor that is readable while the calling thread's message queue holds
// messages (WM_QUIT included), so that a program with its own event loop can poll it
// and then pump with PeekMessageA / DispatchMessageA. It belongs to the thread's
// queue: do not close it. -1 when the queue cannot be made.
WINPORT_API int winport_message_queue_fd (void);

// A library's entry point (DllMain).
typedef BOOL (WINAPI* WINPORT_DLL_ENTRY) (HINSTANCE, DWORD, LPVOID);

// For a library's unload destructor, where no loader calls DllMain: runs entry for
// DLL_PROCESS_DETACH as Windows does, under the loader lock, with lpReserved non-null
// when the process is exiting (its other threads are then already stopped) and null
// when the library is unloaded.
WINPORT_API void winport_detach_library (WINPORT_DLL_ENTRY entry, HINSTANCE instance);
