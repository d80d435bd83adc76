// Window lifetime: creation with WM_NCCREATE / WM_CREATE, destruction with
// WM_DESTROY / WM_NCDESTROY, visibility, and the default procedure.
#include "DeviceWatcher.h"
#include "LoaderLock.h"
#include "MessageQueue.h"
#include "WindowClasses.h"
#include "WindowTable.h"

#include <set>
#include <vector>

namespace winport
{
namespace
{
// record is a copy taken from the table, so the procedure runs without the table lock held and may
// call back into the table.
LRESULT callProcedure (const WindowRecord& record, UINT message, WPARAM wParam, LPARAM lParam)
{
    return record.procedure (record.handle, message, wParam, lParam);
}

// Windows whose DestroyWindow is under way on this thread: a procedure that destroys
// its own window again during WM_DESTROY must not start over.
std::set<HWND>& windowsBeingDestroyed()
{
    // Per thread, so a destruction running on one thread never blocks DestroyWindow on another
    // thread.
    thread_local std::set<HWND> destroying;
    return destroying;
}

bool resolveParent (HWND parent, WindowRecord& record)
{
    // HWND_MESSAGE makes a message-only window, and its parent stays null.
    if (parent == HWND_MESSAGE)
    {
        record.messageOnly = true;
        return true;
    }
    // A parent handle that is not in the table makes creation fail.
    if (parent != nullptr && ! windowTable().find (parent))
        return false;
    record.parent = parent;
    return true;
}

// The window and its descendants get WM_DESTROY parent first, WM_NCDESTROY children
// first; then they leave the table, and their queued messages with them.
void destroyTree (HWND window)
{
    // The window comes first and its descendants follow, so WM_DESTROY goes parents first and the
    // reversed walk sends WM_NCDESTROY children first.
    std::vector<HWND> tree { window };
    const auto descendants = windowTable().descendantsOf (window);
    tree.insert (tree.end(), descendants.begin(), descendants.end());

    auto& destroying = windowsBeingDestroyed();
    destroying.insert (tree.begin(), tree.end());
    for (HWND member : tree)
        if (auto record = windowTable().find (member))
            callProcedure (*record, WM_DESTROY, 0, 0);
    for (auto member = tree.rbegin(); member != tree.rend(); ++member)
    {
        if (auto record = windowTable().find (*member))
            callProcedure (*record, WM_NCDESTROY, 0, 0);
        // Removal runs even when the window is no longer found; remove simply returns in that
        // case.
        windowTable().remove (*member);
    }
    // The guard is lifted only after the whole tree has left the table.
    for (HWND member : tree)
        destroying.erase (member);
}

// Sends WM_NCCREATE and WM_CREATE; false (window gone) when the procedure refuses.
bool sendCreationMessages (HWND window, CREATESTRUCTA& creation)
{
    auto record = windowTable().find (window);
    const auto lParam = reinterpret_cast<LPARAM> (&creation);
    if (! record)
        return false;
    // When WM_NCCREATE is refused, the window gets only WM_NCDESTROY and never WM_DESTROY.
    if (callProcedure (*record, WM_NCCREATE, 0, lParam) == FALSE)
    {
        if (auto stillThere = windowTable().find (window))
            callProcedure (*stillThere, WM_NCDESTROY, 0, 0);
        windowTable().remove (window);
        return false;
    }
    // Returning -1 from WM_CREATE goes through DestroyWindow, so the window and any children made
    // during WM_CREATE get full teardown.
    if (callProcedure (*record, WM_CREATE, 0, lParam) == -1)
    {
        DestroyWindow (window);
        return false;
    }
    // The procedure may have destroyed the window during WM_CREATE, so creation succeeds only if
    // the window is still in the table.
    return windowTable().find (window).has_value();
}
} // namespace
} // namespace winport

using namespace winport;

WINPORT_API HWND WINAPI CreateWindowExA (DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                                         int y, int width, int height, HWND parent, HMENU menu,
                                         HINSTANCE instance, LPVOID createParam)
{
    winport::refuseInsideLibraryDetach ("CreateWindowExA");
    WindowRecord record;
    if (! resolveParent (parent, record))
    {
        SetLastError (ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    record.name = windowName != nullptr ? windowName : "";
    // A message-only window is never visible, even when WS_VISIBLE is set.
    record.visible = (style & WS_VISIBLE) != 0 && ! record.messageOnly;
    // The window belongs to the calling thread's queue and is removed when that thread ends.
    record.owner = currentThreadQueuePointer();

    const HWND window = addWindowOfClass (className, instance, std::move (record));
    if (window == nullptr)
        return nullptr;

    CREATESTRUCTA creation { createParam, instance, menu, parent, height, width, y, x,
                             static_cast<LONG> (style), windowName, className, exStyle };
    const bool created = sendCreationMessages (window, creation);
    // Runs even when creation fails, because a window may have been added and removed in between.
    updateDeviceWatcher();
    return created ? window : nullptr;
}

WINPORT_API BOOL WINAPI DestroyWindow (HWND window)
{
    winport::refuseInsideLibraryDetach ("DestroyWindow");
    auto record = windowTable().find (window);
    if (! record)
    {
        SetLastError (ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Only the owning thread may destroy a window, as on Windows.
    if (record->owner.get() != &currentThreadQueue())
    {
        SetLastError (ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A nested DestroyWindow on a window that is already being destroyed returns TRUE without
    // starting the destruction again.
    if (windowsBeingDestroyed().count (window) != 0)
        return TRUE;

    destroyTree (window);
    updateDeviceWatcher();
    return TRUE;
}

WINPORT_API BOOL WINAPI ShowWindow (HWND window, int command)
{
    bool wasVisible = false;
    if (! windowTable().setVisible (window, command != SW_HIDE, wasVisible))
    {
        SetLastError (ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Returns whether the window was visible before the call, not whether the call changed
    // anything.
    return wasVisible ? TRUE : FALSE;
}

WINPORT_API BOOL WINAPI IsWindow (HWND window)
{
    return windowTable().find (window).has_value() ? TRUE : FALSE;
}

WINPORT_API LRESULT WINAPI DefWindowProcA (HWND window, UINT message, WPARAM, LPARAM)
{
    switch (message)
    {
        case WM_NCCREATE:
            return TRUE;
        case WM_CLOSE:
            // By default WM_CLOSE destroys the window, which also fails the owning-thread check
            // when the call comes from another thread.
            DestroyWindow (window);
            return 0;
        case WM_DEVICECHANGE:
            return TRUE; // grants removal queries
        default:
            return 0;
    }
}
