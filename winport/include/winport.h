// winport's own additions to the Windows API, for programs that run on it.
#pragma once

#include <windows.h>

// A file descriptor that is readable while the calling thread's message queue holds
// messages (WM_QUIT included), so that a program with its own event loop can poll it
// and then pump with PeekMessageA / DispatchMessageA. It belongs to the thread's
// queue: do not close it. -1 when the queue cannot be made.
WINPORT_API int winport_message_queue_fd (void);
