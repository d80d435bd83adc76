/*
 * Gives each test a window of its own that records what the library posts to it, and pumps the
 * test thread's messages until a condition holds or time runs out. All windows share one
 * registered class and one static procedure, which finds the ClientWindow owning a handle through
 * a process-wide list kept by the constructor and destructor. Recorded messages stay in messages
 * until take() moves them out, and countOf sees only those not yet taken.
 */
#include "ClientWindow.h"

#include <dbt.h>
#include <winport.h>

#include <algorithm>
#include <poll.h>

namespace hidtest
{
namespace
{
constexpr const char* className = "HIDACCESS_TEST_CLIENT";

void registerClassOnce (WNDPROC procedure)
{
    // The lambda runs on the first call only, so the class keeps the procedure of that call and
    // later calls register nothing.
    static const bool registered = [procedure] {
        WNDCLASSA windowClass {};
        windowClass.lpfnWndProc = procedure;
        windowClass.lpszClassName = className;
        return RegisterClassA (&windowClass) != 0;
    }();
    (void) registered;
}
} // namespace

void pumpMessages (std::chrono::milliseconds wait)
{
    MSG message;
    bool any = false;
    while (PeekMessageA (&message, nullptr, 0, 0, PM_REMOVE))
    {
        DispatchMessageA (&message);
        any = true;
    }
    // Messages were already waiting, so the caller gets them without any wait; the poll on
    // winport's queue descriptor runs only when the queue was empty.
    if (any)
        return;
    pollfd queue { winport_message_queue_fd(), POLLIN, 0 };
    poll (&queue, 1, (int) wait.count());
    while (PeekMessageA (&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA (&message);
}

ClientWindow::ClientWindow()
{
    registerClassOnce (&ClientWindow::windowProc);
    window = CreateWindowExA (0, className, "client", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    instances().push_back (this);
}

ClientWindow::~ClientWindow()
{
    auto& all = instances();
    // Taken off the list before DestroyWindow, so windowProc no longer finds this object while its
    // window is being destroyed.
    all.erase (std::remove (all.begin(), all.end(), this), all.end());
    if (window != nullptr)
        DestroyWindow (window);
}

std::vector<ClientWindow*>& ClientWindow::instances()
{
    static std::vector<ClientWindow*> all;
    return all;
}

LRESULT CALLBACK ClientWindow::windowProc (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    for (ClientWindow* client : instances())
    {
        if (client->window != window)
            continue;
        // WM_NULL too: a message number 0 must never be posted.
        if (message == WM_NULL || (message >= removalMessage && message <= inputMessage))
            client->messages.push_back ({ message, wParam, lParam });
        if (message == WM_DEVICECHANGE && wParam == DBT_DEVNODES_CHANGED)
            ++client->nodeChangeNotices;
    }
    return DefWindowProcA (window, message, wParam, lParam);
}

bool ClientWindow::pumpUntil (const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // done is checked before the deadline, so a condition that already holds gives true even with
    // a zero timeout.
    while (! done())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        pumpMessages (std::chrono::milliseconds (10));
    }
    return true;
}

void ClientWindow::pumpFor (std::chrono::milliseconds duration)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline)
        pumpMessages (std::chrono::milliseconds (5));
}

std::vector<Posted> ClientWindow::take()
{
    std::vector<Posted> taken;
    taken.swap (messages);
    return taken;
}

size_t ClientWindow::countOf (UINT message) const
{
    return (size_t) std::count_if (messages.begin(), messages.end(), [message] (const Posted& p) { return p.message == message; });
}
} // namespace hidtest
