// The process's windows: handle, procedure, parent and owning thread's queue.
// One lock (windowTableLock) guards the table; procedures are never called under it.
#pragma once

#include "MessageQueue.h"

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace winport
{
struct WindowRecord
{
    HWND handle = nullptr;
    ATOM classAtom = 0;
    std::string name;
    WNDPROC procedure = nullptr;
    HWND parent = nullptr;
    bool messageOnly = false;
    bool visible = false;
    std::shared_ptr<MessageQueue> owner;

    bool isTopLevel() const { return parent == nullptr && ! messageOnly; }
};

enum class PostResult
{
    posted,
    noWindow,
    queueFull
};

class WindowTable
{
public:
    // Gives the record a fresh handle (never reused) and enters it.
    HWND add (WindowRecord record);
    void remove (HWND window);
    std::optional<WindowRecord> find (HWND window);
    bool setVisible (HWND window, bool visible, bool& wasVisible);

    // Queues to the window's owning thread under the table lock, so a post either
    // lands before the window's removal (and is dropped with it) or fails.
    PostResult post (const MSG& message, MessagePayload payload);
    // Sends to the window's owning thread without waiting for the handling; false when
    // the window is gone.
    bool send (const MSG& message, MessagePayload payload);
    void sendToTopLevelWindows (UINT message, WPARAM wParam, LPARAM lParam);

    // The first top-level window, in creation order, that matches; null when none does.
    HWND findTopLevel (const std::function<bool (const WindowRecord&)>& matches);
    std::vector<HWND> descendantsOf (HWND window);
    std::vector<HWND> windowsOwnedBy (const MessageQueue* owner);
    bool hasWindowsOfClass (ATOM classAtom);
    bool hasTopLevelWindows();

private:
    std::mutex windowTableLock;
    std::map<HWND, WindowRecord> windows;
    uintptr_t nextHandleNumber = 1;
};

WindowTable& windowTable();
} // namespace winport
