// A client of the library for tests: a window on the test thread that records the
// messages the library posts, and a message pump that waits with a timeout.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <vector>

namespace hidtest
{
constexpr UINT removalMessage = WM_USER + 1;
constexpr UINT arrivalMessage = WM_USER + 2;
constexpr UINT inputMessage = WM_USER + 3;

struct Posted
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;

    bool operator== (const Posted& other) const
    {
        return message == other.message && wParam == other.wParam && lParam == other.lParam;
    }
};

class ClientWindow
{
public:
    ClientWindow();
    ~ClientWindow();
    ClientWindow (const ClientWindow&) = delete;
    ClientWindow& operator= (const ClientWindow&) = delete;

    HWND handle() const { return window; }

    // Dispatches this thread's messages until done() holds or the timeout passes.
    bool pumpUntil (const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds (10));
    // Dispatches for a while; for showing that something does not happen.
    void pumpFor (std::chrono::milliseconds duration);

    std::vector<Posted> messages;
    // DBT_DEVNODES_CHANGED notices, which the system sends every top-level window (the
    // library's hidden one too); counted apart from the library's messages.
    size_t nodeChangeNotices = 0;
    std::vector<Posted> take();
    size_t countOf (UINT message) const;

private:
    static LRESULT CALLBACK windowProc (HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static std::vector<ClientWindow*>& instances();

    HWND window = nullptr;
};

// Dispatches the calling thread's messages once, waiting up to wait for one.
void pumpMessages (std::chrono::milliseconds wait);
} // namespace hidtest
