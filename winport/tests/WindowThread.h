// A window living on a thread of its own that pumps its messages with GetMessageA, as
// a program's message thread does, and logs what its procedure receives.
#pragma once

#include <windows.h>
#include <dbt.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// What a procedure saw: the message, the thread it ran on and, for a device-interface
// broadcast, its contents copied during the dispatch.
struct ReceivedMessage
{
    std::thread::id thread;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool hasInterface = false;
    GUID interfaceClass {};
    std::string interfacePath;
};

class MessageLog
{
public:
    using Messages = std::vector<ReceivedMessage>;

    // Notifies after releasing the lock, so woken waiters can take it at once.
    void add (ReceivedMessage message)
    {
        {
            std::lock_guard<std::mutex> lock (logLock);
            messages.push_back (std::move (message));
        }
        changed.notify_all();
    }

    // done is checked under the lock, first at once and then after each add. Returns false when
    // the timeout passes without done holding, 10 s by default.
    bool waitUntil (const std::function<bool (const Messages&)>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds (10))
    {
        std::unique_lock<std::mutex> lock (logLock);
        return changed.wait_for (lock, timeout, [&] { return done (messages); });
    }

    // Returns a copy, so callers can scan it without holding the lock while the window thread
    // keeps adding.
    Messages snapshot()
    {
        std::lock_guard<std::mutex> lock (logLock);
        return messages;
    }

private:
    std::mutex logLock;
    std::condition_variable changed;
    Messages messages;
};

inline bool sameGuid (const GUID& a, const GUID& b)
{
    return std::memcmp (&a, &b, sizeof (GUID)) == 0;
}

inline const GUID hidClass = { 0x4D1E55B2, 0xF16F, 0x11CF, { 0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30 } };
inline const GUID usbDeviceClass = { 0xA5DCBF10, 0x6530, 0x11D2, { 0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED } };

// A registration filter for the device interfaces of one class.
inline DEV_BROADCAST_DEVICEINTERFACE_A interfaceFilter (const GUID& interfaceClass)
{
    // dbcc_size must be the full structure size; the refusal tests show 12 is turned down.
    DEV_BROADCAST_DEVICEINTERFACE_A filter {};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = interfaceClass;
    return filter;
}

// Messages the test window understands; it logs WM_DEVICECHANGE and every message
// from WM_USER on.
constexpr UINT markerMessage = WM_APP + 1;
constexpr UINT stopMessage = WM_APP + 2;

class WindowThread
{
public:
    struct Options
    {
        HWND parent = nullptr;                  // HWND_MESSAGE for a message-only window
        std::optional<GUID> notificationClass;  // registers for device interfaces of this class
    };

    WindowThread() : WindowThread (Options {}) {}

    // Blocks until the thread has created the window and registered it. This makes window() valid
    // on return, and keeps ready, which the thread holds by reference, alive long enough.
    explicit WindowThread (Options options)
    {
        std::promise<void> ready;
        auto created = ready.get_future();
        thread = std::thread ([this, options, &ready] { run (options, ready); });
        created.wait();
    }

    // stopMessage makes the procedure destroy the window. WM_NCDESTROY then posts the quit that
    // ends the loop, so join returns.
    ~WindowThread()
    {
        PostMessageA (handle, stopMessage, 0, 0);
        thread.join();
    }

    HWND window() const { return handle; }
    std::thread::id threadId() const { return thread.get_id(); }
    MessageLog log;

    // Posts a marker and waits until the window has handled it: everything queued to
    // the window before it has been handled too.
    bool flush()
    {
        // Ids count up from 1, so each flush waits for its own marker and not an earlier one.
        const WPARAM id = ++markersPosted;
        if (! PostMessageA (handle, markerMessage, id, 0))
            return false;
        return log.waitUntil ([id] (const MessageLog::Messages& messages) {
            for (const auto& m : messages)
                if (m.message == markerMessage && m.wParam == id)
                    return true;
            return false;
        });
    }

    static constexpr const char* className = "WinportTestWindow";

private:
    void run (const Options& options, std::promise<void>& ready)
    {
        registerClassOnce();
        // this goes in as the creation parameter; the procedure picks it up at WM_NCCREATE to find
        // the object.
        handle = CreateWindowExA (0, className, "test", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, options.parent, nullptr,
                                  nullptr, this);
        if (options.notificationClass)
        {
            auto filter = interfaceFilter (*options.notificationClass);
            notification = RegisterDeviceNotificationA (handle, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        }
        // Set only after registering, so a device change made once the constructor returns can
        // reach the window.
        ready.set_value();

        MSG message;
        // GetMessageA returns 0 on WM_QUIT and -1 on error; > 0 ends the loop on both.
        while (GetMessageA (&message, nullptr, 0, 0) > 0)
        {
            TranslateMessage (&message);
            DispatchMessageA (&message);
        }
    }

    static void registerClassOnce()
    {
        // Registered once per process, since a second RegisterClassA for the same name would fail.
        static std::once_flag registered;
        std::call_once (registered, [] {
            WNDCLASSA windowClass {};
            windowClass.lpfnWndProc = procedure;
            windowClass.hCursor = LoadCursorA (nullptr, IDC_ARROW);
            windowClass.hbrBackground = static_cast<HBRUSH> (GetStockObject (BLACK_BRUSH));
            windowClass.lpszClassName = className;
            RegisterClassA (&windowClass);
        });
    }

    static std::mutex& instancesLock()
    {
        static std::mutex lock;
        return lock;
    }

    static std::map<HWND, WindowThread*>& instances()
    {
        // Shared by every WindowThread on every thread, and guarded by instancesLock.
        static std::map<HWND, WindowThread*> byWindow;
        return byWindow;
    }

    static WindowThread* instanceFor (HWND window)
    {
        std::lock_guard<std::mutex> lock (instancesLock());
        auto found = instances().find (window);
        return found == instances().end() ? nullptr : found->second;
    }

    static LRESULT CALLBACK procedure (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // WM_NCCREATE is where lpCreateParams first reaches the procedure. Messages before it find
        // no instance and go straight to DefWindowProcA.
        if (message == WM_NCCREATE)
        {
            std::lock_guard<std::mutex> lock (instancesLock());
            instances()[window] = static_cast<WindowThread*> (reinterpret_cast<CREATESTRUCTA*> (lParam)->lpCreateParams);
        }

        WindowThread* self = instanceFor (window);
        if (self == nullptr)
            return DefWindowProcA (window, message, wParam, lParam);

        // WM_APP lies above WM_USER, so markers and the stop message are logged too.
        if (message == WM_DEVICECHANGE || message >= WM_USER)
            self->log.add (describe (message, wParam, lParam));

        if (message == stopMessage)
        {
            // The registration is dropped before the window goes, so no broadcast is aimed at a
            // destroyed window.
            if (self->notification != nullptr)
                UnregisterDeviceNotification (self->notification);
            DestroyWindow (window);
        }
        if (message == WM_NCDESTROY)
        {
            std::lock_guard<std::mutex> lock (instancesLock());
            // WM_NCDESTROY is the window's last message, so the map entry is erased only when
            // nothing more can arrive.
            instances().erase (window);
            PostQuitMessage (0);
        }
        return DefWindowProcA (window, message, wParam, lParam);
    }

    static ReceivedMessage describe (UINT message, WPARAM wParam, LPARAM lParam)
    {
        ReceivedMessage received;
        received.thread = std::this_thread::get_id();
        received.message = message;
        received.wParam = wParam;
        received.lParam = lParam;
        // lParam is read as a header only for WM_DEVICECHANGE, and only when non-null, because
        // DBT_DEVNODES_CHANGED carries 0.
        const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*> (lParam);
        if (message == WM_DEVICECHANGE && header != nullptr && header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE)
        {
            const auto* broadcast = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*> (lParam);
            received.hasInterface = true;
            received.interfaceClass = broadcast->dbcc_classguid;
            received.interfacePath = broadcast->dbcc_name;
        }
        return received;
    }

    std::thread thread;
    HWND handle = nullptr;
    HDEVNOTIFY notification = nullptr;
    // Atomic so flush may be called from any thread.
    std::atomic<WPARAM> markersPosted { 0 };
};
