// Posting, retrieving and dispatching messages. A window's messages go to the queue
// of the thread that created it and are handled there.
#include "LoaderLock.h"
#include "MessageQueue.h"
#include "WindowTable.h"

#include <winport.h>

namespace winport
{
namespace
{
// GetMessageA / PeekMessageA accept no window, a window of the table, or -1 (thread
// messages only).
bool isValidFilterWindow (HWND window)
{
    return window == nullptr || window == reinterpret_cast<HWND> (static_cast<LONG_PTR> (-1))
           || windowTable().find (window).has_value();
}

// A message sent to one of the calling thread's windows goes to its procedure; one
// whose window has gone meanwhile is dropped.
void handleSentMessage (const MSG& message)
{
    auto record = windowTable().find (message.hwnd);
    if (record && record->owner.get() == &currentThreadQueue())
        record->procedure (message.hwnd, message.message, message.wParam, message.lParam);
}

// Messages whose lParam points into the sender's memory may only be sent: a posted one
// would outlive what it points to. Device events from 0x8000 on carry a broadcast.
bool isSendOnly (UINT message, WPARAM wParam)
{
    switch (message)
    {
        case WM_CREATE:
        case WM_NCCREATE:
            return true;
        case WM_DEVICECHANGE:
            return (wParam & 0x8000) != 0;
        default:
            return false;
    }
}
} // namespace
} // namespace winport

using namespace winport;

WINPORT_API BOOL WINAPI PostMessageA (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    winport::refuseInsideLibraryDetach ("PostMessageA");
    MSG msg {};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;

    if (isSendOnly (message, wParam))
    {
        SetLastError (ERROR_MESSAGE_SYNC_ONLY);
        return FALSE;
    }

    // No window: a message for the calling thread itself.
    if (window == nullptr)
    {
        if (currentThreadQueue().post (msg, nullptr))
            return TRUE;
        SetLastError (ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }

    switch (windowTable().post (msg, nullptr))
    {
        case PostResult::posted:
            return TRUE;
        case PostResult::queueFull:
            SetLastError (ERROR_NOT_ENOUGH_QUOTA);
            return FALSE;
        case PostResult::noWindow:
            break;
    }
    SetLastError (ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}

WINPORT_API void WINAPI PostQuitMessage (int exitCode)
{
    currentThreadQueue().postQuit (exitCode);
}

WINPORT_API BOOL WINAPI GetMessageA (LPMSG message, HWND window, UINT filterMin, UINT filterMax)
{
    if (message == nullptr)
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (! isValidFilterWindow (window))
    {
        SetLastError (ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    currentThreadQueue().get (*message, { window, filterMin, filterMax }, handleSentMessage);
    return message->message == WM_QUIT ? FALSE : TRUE;
}

WINPORT_API BOOL WINAPI PeekMessageA (LPMSG message, HWND window, UINT filterMin, UINT filterMax,
                                      UINT removeOptions)
{
    if (message == nullptr)
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (! isValidFilterWindow (window))
    {
        SetLastError (ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const bool remove = (removeOptions & PM_REMOVE) != 0;
    // PM_QS_ flags narrow what is looked at: without PM_QS_SENDMESSAGE, sent messages
    // wait for a later retrieval.
    const UINT kinds = removeOptions & (PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE);
    const bool handleSent = kinds == 0 || (kinds & PM_QS_SENDMESSAGE) != 0;
    const bool lookAtPosted = kinds == 0 || (kinds & PM_QS_POSTMESSAGE) != 0;
    const SentMessageHandler handler = handleSentMessage;
    return currentThreadQueue().peek (*message, { window, filterMin, filterMax }, remove, handleSent ? &handler : nullptr,
                                      lookAtPosted)
               ? TRUE
               : FALSE;
}

// No keyboard input reaches winport's windows, so there is nothing to translate.
WINPORT_API BOOL WINAPI TranslateMessage (const MSG*)
{
    return FALSE;
}

WINPORT_API LRESULT WINAPI DispatchMessageA (const MSG* message)
{
    if (message == nullptr || message->hwnd == nullptr)
        return 0;

    auto record = windowTable().find (message->hwnd);
    if (! record)
    {
        SetLastError (ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // A window's procedure runs only on its own thread.
    auto& queue = currentThreadQueue();
    if (record->owner.get() != &queue)
    {
        SetLastError (ERROR_ACCESS_DENIED);
        return 0;
    }

    queue.beginDispatch (message->lParam);
    const LRESULT result = record->procedure (message->hwnd, message->message, message->wParam, message->lParam);
    queue.endDispatch (message->lParam);
    return result;
}

WINPORT_API int winport_message_queue_fd (void)
{
    return currentThreadQueue().readableFd();
}
