/*
 * Holds every window in a map from handle to record, and each method holds windowTableLock for all
 * of its work on that map. find returns a copy, so a caller can call the window's procedure after
 * the lock is released. remove takes the owner queue out under the lock but drops its messages
 * only after releasing the lock. post and send reach the owning queue while the lock is held, so
 * they either find the window in the table or report it gone.
 */
#include "WindowTable.h"

#include <algorithm>

namespace winport
{
namespace
{
// Handles look like Windows' (small, even, never null, never a pseudo handle).
HWND handleFromNumber (uintptr_t number)
{
    // Number 1 gives 0x10004 and number 2 gives 0x10008; the counter only grows, so a handle is
    // never given out twice.
    return reinterpret_cast<HWND> (0x10000 + number * 4);
}
} // namespace

WindowTable& windowTable()
{
    // Never destroyed: the device watcher and late threads may still use it at exit.
    static auto* table = new WindowTable();
    return *table;
}

HWND WindowTable::add (WindowRecord record)
{
    std::lock_guard<std::mutex> lock (windowTableLock);
    record.handle = handleFromNumber (nextHandleNumber++);
    const HWND handle = record.handle;
    windows.emplace (handle, std::move (record));
    return handle;
}

void WindowTable::remove (HWND window)
{
    std::shared_ptr<MessageQueue> owner;
    {
        std::lock_guard<std::mutex> lock (windowTableLock);
        auto found = windows.find (window);
        if (found == windows.end())
            return;
        // Moving the queue out keeps it alive after the erase, until its messages for this window
        // are dropped.
        owner = std::move (found->second.owner);
        windows.erase (found);
    }
    // Called after the lock is released, so the queue's own work does not run under the table
    // lock.
    owner->dropMessagesFor (window);
}

std::optional<WindowRecord> WindowTable::find (HWND window)
{
    std::lock_guard<std::mutex> lock (windowTableLock);
    auto found = windows.find (window);
    if (found == windows.end())
        return std::nullopt;
    // Returns a copy, which stays valid even if the window is removed afterwards.
    return found->second;
}

bool WindowTable::setVisible (HWND window, bool visible, bool& wasVisible)
{
    std::lock_guard<std::mutex> lock (windowTableLock);
    auto found = windows.find (window);
    if (found == windows.end())
        return false;
    wasVisible = found->second.visible;
    // A message-only window never becomes visible; wasVisible still reports the state it had
    // before.
    found->second.visible = visible && ! found->second.messageOnly;
    return true;
}

PostResult WindowTable::post (const MSG& message, MessagePayload payload)
{
    std::lock_guard<std::mutex> lock (windowTableLock);
    auto found = windows.find (message.hwnd);
    if (found == windows.end())
        return PostResult::noWindow;
    // A false result from the queue's post means the queue refused the message, which is reported
    // as queueFull.
    return found->second.owner->post (message, std::move (payload)) ? PostResult::posted : PostResult::queueFull;
}

bool WindowTable::send (const MSG& message, MessagePayload payload)
{
    std::lock_guard<std::mutex> lock (windowTableLock);
    auto found = windows.find (message.hwnd);
    if (found == windows.end())
        return false;
    found->second.owner->send (message, std::move (payload));
    return true;
}

void WindowTable::sendToTopLevelWindows (UINT message, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard<std::mutex> lock (windowTableLock);
    for (auto& [handle, record] : windows)
    {
        // Child windows and message-only windows are skipped.
        if (! record.isTopLevel())
            continue;
        MSG msg {};
        msg.hwnd = handle;
        msg.message = message;
        msg.wParam = wParam;
        msg.lParam = lParam;
        record.owner->send (msg, nullptr);
    }
}

HWND WindowTable::findTopLevel (const std::function<bool (const WindowRecord&)>& matches)
{
    std::lock_guard<std::mutex> lock (windowTableLock);
    // The map is ordered by handle, and handles grow with each window created, so this scan
    // follows creation order.
    for (const auto& [handle, record] : windows)
        if (record.isTopLevel() && matches (record))
            return handle;
    return nullptr;
}

// Children first found breadth-first; the window itself is not included.
std::vector<HWND> WindowTable::descendantsOf (HWND window)
{
    std::lock_guard<std::mutex> lock (windowTableLock);
    std::vector<HWND> found;
    std::vector<HWND> parents { window };
    while (! parents.empty())
    {
        // Each window found is pushed and later scanned for its own children, with one pass over
        // the table for each. Example: A has children B and C (B made first) and C has child D;
        // found becomes B, C, then D.
        const HWND parent = parents.back();
        parents.pop_back();
        for (const auto& [handle, record] : windows)
        {
            if (record.parent == parent)
            {
                found.push_back (handle);
                parents.push_back (handle);
            }
        }
    }
    return found;
}

std::vector<HWND> WindowTable::windowsOwnedBy (const MessageQueue* owner)
{
    std::lock_guard<std::mutex> lock (windowTableLock);
    std::vector<HWND> owned;
    for (const auto& [handle, record] : windows)
        if (record.owner.get() == owner)
            owned.push_back (handle);
    return owned;
}

bool WindowTable::hasWindowsOfClass (ATOM classAtom)
{
    std::lock_guard<std::mutex> lock (windowTableLock);
    return std::any_of (windows.begin(), windows.end(),
                        [classAtom] (const auto& entry) { return entry.second.classAtom == classAtom; });
}

bool WindowTable::hasTopLevelWindows()
{
    std::lock_guard<std::mutex> lock (windowTableLock);
    return std::any_of (windows.begin(), windows.end(),
                        [] (const auto& entry) { return entry.second.isTopLevel(); });
}
} // namespace winport
