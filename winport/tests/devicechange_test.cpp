// WM_DEVICECHANGE from device nodes that tests plug and unplug by hand in a scratch
// root, seen by windows on their own threads.
#include "ScratchRoot.h"
#include "WindowThread.h"

#include <gtest/gtest.h>

#include <winport.h>

#include <filesystem>
#include <functional>
#include <future>
#include <poll.h>

namespace
{
// Ends in the HID interface class GUID, the same as hidClass; controllerUsbPath likewise ends in
// usbDeviceClass.
const char* const controllerHidPath =
    "\\\\?\\hid#vid_7c5d&pid_0026#7&1f2e3d4c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const char* const controllerUsbPath = "\\\\?\\usb#vid_7c5d&pid_0026#5&2a3b4c5d&0&1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

// A node as the device side makes it: files first, `present` last; unplugged by
// removing `present` first.
class DeviceNode
{
public:
    // Holds root by reference, so it must not outlive it. The node lives at devices/<name>.
    DeviceNode (const ScratchRoot& root, std::string name) : root (root), folder ("devices/" + std::move (name)) {}

    // hardware-ids is always written. usb-path and the hid files are written only when their paths
    // are non-empty, so a node can be USB-only or HID-only.
    void plug (const std::string& hidPath, const std::string& usbPath = {}) const
    {
        root.write (folder + "/hardware-ids", "USB\\VID_7C5D&PID_0026&REV_0102\nUSB\\VID_7C5D&PID_0026\n");
        if (! usbPath.empty())
            root.write (folder + "/usb-path", usbPath + "\n");
        if (! hidPath.empty())
        {
            root.write (folder + "/hid/attributes", "7C5D 0026 0102");
            root.write (folder + "/hid/path", hidPath + "\n");
        }
        // An empty file; only its existence matters.
        root.write (folder + "/present", "");
    }

    void unplug() const
    {
        // remove_all would also delete present, but removing it alone first marks the node gone
        // while its other files still exist.
        std::filesystem::remove (root.path (folder + "/present"));
        std::filesystem::remove_all (root.path (folder));
    }

    void removePresent() const { std::filesystem::remove (root.path (folder + "/present")); }
    void addPresent() const { root.write (folder + "/present", ""); }

private:
    const ScratchRoot& root;
    std::string folder;
};

// An event counts only when its class and its path both match, not just its kind.
bool isInterfaceEvent (const ReceivedMessage& m, WPARAM event, const GUID& interfaceClass, const std::string& path)
{
    return m.message == WM_DEVICECHANGE && m.wParam == event && m.hasInterface && sameGuid (m.interfaceClass, interfaceClass)
           && m.interfacePath == path;
}

bool isNodesChanged (const ReceivedMessage& m)
{
    // lParam 0 separates the plain nodes-changed notice from broadcasts carrying a structure.
    return m.message == WM_DEVICECHANGE && m.wParam == DBT_DEVNODES_CHANGED && m.lParam == 0;
}

size_t countInterfaceEvents (const MessageLog::Messages& messages, WPARAM event, const GUID& interfaceClass,
                             const std::string& path)
{
    size_t count = 0;
    for (const auto& m : messages)
        count += isInterfaceEvent (m, event, interfaceClass, path) ? 1 : 0;
    return count;
}

size_t countNodesChanged (const MessageLog::Messages& messages)
{
    size_t count = 0;
    for (const auto& m : messages)
        count += isNodesChanged (m) ? 1 : 0;
    return count;
}

bool anyInterfaceEvent (const MessageLog::Messages& messages)
{
    for (const auto& m : messages)
        if (m.message == WM_DEVICECHANGE && m.hasInterface)
            return true;
    return false;
}

// The lambda copies its arguments, so it stays valid after the call. count is a minimum, not an
// exact number.
auto hasInterfaceEvents (WPARAM event, const GUID& interfaceClass, const std::string& path, size_t count = 1)
{
    return [=] (const MessageLog::Messages& messages) {
        return countInterfaceEvents (messages, event, interfaceClass, path) >= count;
    };
}

auto hasNodesChanged (size_t count = 1)
{
    return [count] (const MessageLog::Messages& messages) { return countNodesChanged (messages) >= count; };
}

class DeviceChangeTest : public ::testing::Test
{
protected:
    ScratchRoot root;
    // Declared after root, so it is built after it and destroyed before it, which its reference to
    // root needs.
    DeviceNode controller { root, "usb-0001" };

    // devices/ exists from the start; the DeviceChangeRoot tests cover it missing.
    void SetUp() override { root.makeFolder ("devices"); }
};
} // namespace

// A registration for one interface class, and the path its broadcasts must carry.
struct RegisteredClass
{
    const char* name;
    GUID registered;
    const char* path;
    // The class whose interface must not be announced to this window.
    GUID other;
};

class InterfaceBroadcastTest : public DeviceChangeTest, public ::testing::WithParamInterface<RegisteredClass>
{
};

// Arrival and removal name the class's interface path (kept from the arrival: the
// node's files are gone by the removal), on the window's own thread, and each is
// followed by DBT_DEVNODES_CHANGED; the other class's interface is not announced.
TEST_P (InterfaceBroadcastTest, ArrivalAndRemovalReachTheRegisteredWindowOnItsOwnThread)
{
    const RegisteredClass row = GetParam();
    // A top-level window registered for the row's class.
    WindowThread window ({ nullptr, row.registered });
    controller.plug (controllerHidPath, controllerUsbPath);
    ASSERT_TRUE (window.log.waitUntil (hasInterfaceEvents (DBT_DEVICEARRIVAL, row.registered, row.path)));
    ASSERT_TRUE (window.log.waitUntil (hasNodesChanged()));

    controller.unplug();
    ASSERT_TRUE (window.log.waitUntil (hasInterfaceEvents (DBT_DEVICEREMOVECOMPLETE, row.registered, row.path)));
    // Two nodes-changed notices in all: one for the plug and one for the unplug.
    ASSERT_TRUE (window.log.waitUntil (hasNodesChanged (2)));
    // The flush lets any duplicate queued before the marker reach the log before counting.
    ASSERT_TRUE (window.flush());

    const auto messages = window.log.snapshot();
    for (const auto& m : messages)
    {
        EXPECT_EQ (m.thread, window.threadId());
        EXPECT_FALSE (m.hasInterface && sameGuid (m.interfaceClass, row.other));
    }
    EXPECT_EQ (countInterfaceEvents (messages, DBT_DEVICEARRIVAL, row.registered, row.path), 1u);
    EXPECT_EQ (countInterfaceEvents (messages, DBT_DEVICEREMOVECOMPLETE, row.registered, row.path), 1u);
}

INSTANTIATE_TEST_SUITE_P (Classes, InterfaceBroadcastTest,
                          ::testing::Values (RegisteredClass { "Hid", hidClass, controllerHidPath, usbDeviceClass },
                                             RegisteredClass { "Usb", usbDeviceClass, controllerUsbPath, hidClass }),
                          [] (const ::testing::TestParamInfo<RegisteredClass>& info) { return std::string (info.param.name); });

struct PathFile
{
    const char* name;
    std::string content;
    // Possibly multi-line or malformed text for hid/path.
    std::string announced; // empty: no interface is announced
};

class InterfacePathTest : public DeviceChangeTest, public ::testing::WithParamInterface<PathFile>
{
};

TEST_P (InterfacePathTest, IsTheTrimmedFirstLine)
{
    const PathFile row = GetParam();
    WindowThread window ({ nullptr, hidClass });
    // The path file is written before present, so the node is complete when it appears.
    root.write ("devices/usb-0001/hid/path", row.content);
    controller.addPresent();
    // A later node as a landmark: the first node's event, if any, comes before it.
    DeviceNode landmark { root, "usb-0002" };
    landmark.plug ("\\\\?\\hid#landmark");
    ASSERT_TRUE (window.log.waitUntil (hasInterfaceEvents (DBT_DEVICEARRIVAL, hidClass, "\\\\?\\hid#landmark")));

    std::vector<std::string> announced;
    for (const auto& m : window.log.snapshot())
        if (m.hasInterface && m.interfacePath != "\\\\?\\hid#landmark")
            announced.push_back (m.interfacePath);
    // Expects either no announcement or exactly the trimmed path.
    EXPECT_EQ (announced, row.announced.empty() ? std::vector<std::string> {} : std::vector<std::string> { row.announced });
}

INSTANTIATE_TEST_SUITE_P (
    Contents, InterfacePathTest,
    ::testing::Values (PathFile { "OneLine", "\\\\?\\hid#a\n", "\\\\?\\hid#a" },
                       PathFile { "NoNewline", "\\\\?\\hid#b", "\\\\?\\hid#b" },
                       PathFile { "CrLfAndMore", "\\\\?\\hid#c \t\r\nsecond\n", "\\\\?\\hid#c" },
                       PathFile { "Empty", "", "" }, PathFile { "BlankLine", " \r\n", "" },
                       PathFile { "Overlong", std::string (5000, 'x'), "" }),
    [] (const ::testing::TestParamInfo<PathFile>& info) { return std::string (info.param.name); });

TEST_F (DeviceChangeTest, TopLevelWindowWithoutRegistrationGetsOnlyNodesChanged)
{
    // A top-level window with no registration.
    WindowThread unregistered;
    controller.plug (controllerHidPath, controllerUsbPath);

    // Top-level windows get DBT_DEVNODES_CHANGED without registering, but no interface broadcasts.
    ASSERT_TRUE (unregistered.log.waitUntil (hasNodesChanged()));
    EXPECT_FALSE (anyInterfaceEvent (unregistered.log.snapshot()));
}

TEST_F (DeviceChangeTest, MessageOnlyWindowGetsItsRegisteredClassButNoNodesChanged)
{
    WindowThread topLevel;
    // HWND_MESSAGE as parent makes message-only windows: one registered, one not.
    WindowThread messageOnly ({ HWND_MESSAGE, hidClass });
    WindowThread messageOnlyUnregistered ({ HWND_MESSAGE, std::nullopt });
    controller.plug (controllerHidPath);

    ASSERT_TRUE (messageOnly.log.waitUntil (hasInterfaceEvents (DBT_DEVICEARRIVAL, hidClass, controllerHidPath)));
    // Once the top-level window has its DBT_DEVNODES_CHANGED, every window's share of
    // this change is queued.
    ASSERT_TRUE (topLevel.log.waitUntil (hasNodesChanged()));
    // Flushing both ensures anything already queued for them is logged before counting.
    ASSERT_TRUE (messageOnly.flush());
    ASSERT_TRUE (messageOnlyUnregistered.flush());
    EXPECT_EQ (countNodesChanged (messageOnly.log.snapshot()), 0u);
    EXPECT_EQ (countNodesChanged (messageOnlyUnregistered.log.snapshot()), 0u);
    EXPECT_FALSE (anyInterfaceEvent (messageOnlyUnregistered.log.snapshot()));
}

TEST_F (DeviceChangeTest, NodePresentAtStartArrivesNeverButIsRemoved)
{
    // Plugged before any window exists, so the node is already present when the watch starts.
    controller.plug (controllerHidPath);
    WindowThread window ({ nullptr, hidClass });
    DeviceNode other { root, "usb-0002" };
    other.plug ("\\\\?\\hid#other");
    // Another node's arrival shows the watch is live before the unplug.
    ASSERT_TRUE (window.log.waitUntil (hasInterfaceEvents (DBT_DEVICEARRIVAL, hidClass, "\\\\?\\hid#other")));

    controller.unplug();
    ASSERT_TRUE (window.log.waitUntil (hasInterfaceEvents (DBT_DEVICEREMOVECOMPLETE, hidClass, controllerHidPath)));
    // The removal came, yet no arrival was ever announced for that node.
    EXPECT_EQ (countInterfaceEvents (window.log.snapshot(), DBT_DEVICEARRIVAL, hidClass, controllerHidPath), 0u);
}

TEST_F (DeviceChangeTest, NodeWithoutPresentFileHasNotArrived)
{
    WindowThread window ({ nullptr, hidClass });
    // Files without present: the node must stay unannounced.
    root.write ("devices/usb-0001/hid/path", std::string (controllerHidPath) + "\n");
    DeviceNode other { root, "usb-0002" };
    other.plug ("\\\\?\\hid#other");

    ASSERT_TRUE (window.log.waitUntil (hasInterfaceEvents (DBT_DEVICEARRIVAL, hidClass, "\\\\?\\hid#other")));
    // The flush makes sure an arrival queued before the marker would have been counted.
    ASSERT_TRUE (window.flush());
    EXPECT_EQ (countInterfaceEvents (window.log.snapshot(), DBT_DEVICEARRIVAL, hidClass, controllerHidPath), 0u);

    controller.addPresent();
    ASSERT_TRUE (window.log.waitUntil (hasInterfaceEvents (DBT_DEVICEARRIVAL, hidClass, controllerHidPath)));
}

TEST_F (DeviceChangeTest, PresentRemovedAndRestoredGivesRemovalThenArrival)
{
    WindowThread window ({ nullptr, hidClass });
    controller.plug (controllerHidPath);
    ASSERT_TRUE (window.log.waitUntil (hasInterfaceEvents (DBT_DEVICEARRIVAL, hidClass, controllerHidPath)));

    controller.removePresent();
    // Removed and restored back to back. The expected outcome is one removal followed by a second
    // arrival, not a merged no-change.
    controller.addPresent();
    ASSERT_TRUE (window.log.waitUntil (hasInterfaceEvents (DBT_DEVICEARRIVAL, hidClass, controllerHidPath, 2)));
    const auto messages = window.log.snapshot();
    EXPECT_EQ (countInterfaceEvents (messages, DBT_DEVICEREMOVECOMPLETE, hidClass, controllerHidPath), 1u);
}

TEST_F (DeviceChangeTest, PlugAndUnplugInOneBreathGiveArrivalThenRemoval)
{
    root.write ("devices/usb-0001/hid/path", std::string (controllerHidPath) + "\n");
    WindowThread window ({ nullptr, hidClass });
    // present comes and goes before the watch may look; both events are still expected, in order.
    controller.addPresent();
    controller.removePresent();

    ASSERT_TRUE (window.log.waitUntil (hasInterfaceEvents (DBT_DEVICEREMOVECOMPLETE, hidClass, controllerHidPath)));
    const auto messages = window.log.snapshot();
    std::vector<WPARAM> order;
    for (const auto& m : messages)
        if (m.hasInterface)
            order.push_back (m.wParam);
    EXPECT_EQ (order, (std::vector<WPARAM> { DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE }));
}

namespace
{
constexpr UINT postedMessage = WM_APP + 7;
// A filter value for which nothing is ever posted, so a retrieval with it can only handle sent
// messages.
constexpr UINT neverPosted = WM_APP + 99;

// A window on the test's thread, registered for HID interfaces, whose procedure keeps
// the path of each arrival it is given (reading the broadcast: ASan checks it is alive)
// and how deep in nested retrievals it was.
class SentTarget
{
public:
    SentTarget()
    {
        WNDCLASSA windowClass {};
        windowClass.lpfnWndProc = procedure;
        windowClass.lpszClassName = className;
        RegisterClassA (&windowClass);
        // Message-only, on the calling thread and without a creation parameter, so the procedure
        // relies on static state.
        window = CreateWindowExA (0, className, "", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, nullptr, nullptr);
        auto filter = interfaceFilter (hidClass);
        notification = RegisterDeviceNotificationA (window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        // state() is shared by every SentTarget and test, so each new target resets it.
        state() = {};
    }

    ~SentTarget()
    {
        UnregisterDeviceNotification (notification);
        DestroyWindow (window);
        // The class is unregistered so the next SentTarget's RegisterClassA succeeds.
        UnregisterClassA (className, nullptr);
    }

    struct State
    {
        std::vector<std::string> arrivals;
        std::vector<int> arrivalDepths;
        std::vector<UINT> order;  // arrivals (WM_DEVICECHANGE) and posted messages as handled
        int depth = 0;
        std::function<void()> onPosted;
        std::function<void()> onArrival;
    };

    static State& state()
    {
        // Static because the procedure has no pointer to its SentTarget.
        static State current;
        return current;
    }

    // Retrieves with a filter that accepts nothing queued, until an arrival was handled.
    static bool pumpUntilArrival()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (state().arrivals.empty() && std::chrono::steady_clock::now() < deadline)
        {
            MSG message;
            // depth is 1 only while this PeekMessageA runs, so an arrival recorded at depth 1 was
            // handled inside it.
            ++state().depth;
            PeekMessageA (&message, nullptr, neverPosted, neverPosted, PM_REMOVE);
            --state().depth;
            // Waits up to 10 ms for the descriptor from winport_message_queue_fd to become
            // readable instead of spinning, then tries again until the deadline.
            pollfd queue { winport_message_queue_fd(), POLLIN, 0 };
            poll (&queue, 1, 10);
        }
        return ! state().arrivals.empty();
    }

    HWND window = nullptr;
    HDEVNOTIFY notification = nullptr;

private:
    static LRESULT CALLBACK procedure (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_DEVICECHANGE && wParam == DBT_DEVICEARRIVAL)
        {
            // dbcc_name is copied during the dispatch, while the broadcast is still alive.
            state().arrivals.push_back (reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*> (lParam)->dbcc_name);
            state().arrivalDepths.push_back (state().depth);
            state().order.push_back (WM_DEVICECHANGE);
            if (state().onArrival)
                state().onArrival();
        }
        if (message == postedMessage)
        {
            state().order.push_back (postedMessage);
            if (state().onPosted)
                state().onPosted();
        }
        return DefWindowProcA (window, message, wParam, lParam);
    }

    static constexpr const char* className = "WinportSentTarget";
};
} // namespace

// Device changes are sent: handled inside a retrieval whose filter accepts none of them,
// ahead of a message posted before them, which stays queued.
TEST_F (DeviceChangeTest, SentArrivalIsHandledAheadOfPostedMessagesWhateverTheFilter)
{
    SentTarget target;
    ASSERT_NE (target.notification, nullptr);
    // Posted before the plug, so a queue that kept posting order would deliver it first.
    ASSERT_TRUE (PostMessageA (target.window, postedMessage, 0, 0));
    controller.plug (controllerHidPath);
    ASSERT_TRUE (SentTarget::pumpUntilArrival());
    EXPECT_EQ (SentTarget::state().arrivals, std::vector<std::string> { controllerHidPath });

    MSG message;
    // The posted message is still queued after the arrival was handled.
    ASSERT_TRUE (PeekMessageA (&message, target.window, 0, 0, PM_REMOVE));
    EXPECT_EQ (message.message, postedMessage);
    DispatchMessageA (&message);
    EXPECT_EQ (SentTarget::state().order, (std::vector<UINT> { WM_DEVICECHANGE, postedMessage }));
}

// A retrieval inside a window procedure handles sent device changes too.
TEST_F (DeviceChangeTest, SentArrivalIsHandledInsideANestedRetrieval)
{
    SentTarget target;
    bool arrivedInside = false;
    // Runs inside the dispatch of the posted message, so the plug and the pumping happen within a
    // window procedure.
    SentTarget::state().onPosted = [&] {
        controller.plug (controllerHidPath);
        arrivedInside = SentTarget::pumpUntilArrival();
    };
    ASSERT_TRUE (PostMessageA (target.window, postedMessage, 0, 0));
    MSG message;
    ASSERT_TRUE (PeekMessageA (&message, nullptr, 0, 0, PM_REMOVE));
    DispatchMessageA (&message);
    EXPECT_TRUE (arrivedInside);
    // Depth 1 shows the arrival came inside pumpUntilArrival's PeekMessageA, not inside the outer
    // one.
    EXPECT_EQ (SentTarget::state().arrivalDepths, std::vector<int> { 1 });
}

// A thread blocked in GetMessageA for another message still handles them: here the
// arrival's handler posts the message that GetMessageA waits for.
TEST_F (DeviceChangeTest, SentArrivalIsHandledWhileGetMessageWaitsForSomethingElse)
{
    std::promise<HWND> made;
    std::promise<bool> handled;
    std::thread waiter ([&] {
        // Created on the waiter thread, so that thread must handle the target's sent messages.
        SentTarget target;
        SentTarget::state().onArrival = [&target] { PostMessageA (target.window, postedMessage, 0, 0); };
        made.set_value (target.window);
        MSG message;
        // The filter takes only postedMessage. The arrival must be handled during this wait, and
        // its handler posts the message that ends it.
        GetMessageA (&message, nullptr, postedMessage, postedMessage);
        handled.set_value (SentTarget::state().arrivals == std::vector<std::string> { controllerHidPath });
    });
    const HWND window = made.get_future().get();
    auto result = handled.get_future();
    controller.plug (controllerHidPath);
    const bool arrived = result.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
    // With no arrival in 10 s, the message is posted from here so the waiter wakes and join does
    // not hang.
    if (! arrived)
        PostMessageA (window, postedMessage, 0, 0);
    waiter.join();
    ASSERT_TRUE (arrived);
    EXPECT_TRUE (result.get());
}

TEST_F (DeviceChangeTest, EveryNodeOfSeveralIsAnnounced)
{
    WindowThread window ({ nullptr, hidClass });
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i)
    {
        paths.push_back ("\\\\?\\hid#node" + std::to_string (i));
        // Each temporary DeviceNode is gone at once, but the files it wrote stay.
        DeviceNode (root, "node-" + std::to_string (i)).plug (paths.back());
    }
    for (const auto& path : paths)
        EXPECT_TRUE (window.log.waitUntil (hasInterfaceEvents (DBT_DEVICEARRIVAL, hidClass, path))) << path;
}

TEST_F (DeviceChangeTest, UnregisteredWindowGetsNoMoreInterfaceEvents)
{
    WindowThread window;
    auto filter = interfaceFilter (hidClass);
    HDEVNOTIFY notification = RegisterDeviceNotificationA (window.window(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    ASSERT_NE (notification, nullptr);
    ASSERT_TRUE (UnregisterDeviceNotification (notification));
    // A handle already unregistered fails with ERROR_INVALID_HANDLE.
    EXPECT_FALSE (UnregisterDeviceNotification (notification));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_INVALID_HANDLE));

    controller.plug (controllerHidPath);
    ASSERT_TRUE (window.log.waitUntil (hasNodesChanged()));
    EXPECT_FALSE (anyInterfaceEvent (window.log.snapshot()));
}

// No devices/ folder at first; plug makes it through create_directories, and the watch must notice
// it then.
TEST (DeviceChangeRoot, MissingDevicesFolderIsAwaited)
{
    ScratchRoot root;
    WindowThread window ({ nullptr, hidClass });
    DeviceNode (root, "usb-0001").plug (controllerHidPath);

    ASSERT_TRUE (window.log.waitUntil (hasInterfaceEvents (DBT_DEVICEARRIVAL, hidClass, controllerHidPath)));
}

// A plug and unplug made before the watcher could look into devices/ still reach
// top-level windows as a DBT_DEVNODES_CHANGED, after which a reader sees the new state.
TEST (DeviceChangeRoot, ChangesBeforeTheWatchIsInPlaceStillGiveNodesChanged)
{
    ScratchRoot root;
    WindowThread window;
    DeviceNode controller (root, "usb-0001");
    controller.plug (controllerHidPath);
    // devices/ did not exist until the plug, and the node left again right away; top-level windows
    // still get a notice.
    controller.removePresent();

    ASSERT_TRUE (window.log.waitUntil (hasNodesChanged()));
}

TEST (DeviceChangeRoot, DevicesFolderRemovedAndMadeAgain)
{
    ScratchRoot root;
    DeviceNode controller (root, "usb-0001");
    root.makeFolder ("devices");
    WindowThread window ({ nullptr, hidClass });
    controller.plug (controllerHidPath);
    ASSERT_TRUE (window.log.waitUntil (hasInterfaceEvents (DBT_DEVICEARRIVAL, hidClass, controllerHidPath)));

    // Deleting all of devices/ counts as the node's removal.
    std::filesystem::remove_all (root.path ("devices"));
    ASSERT_TRUE (window.log.waitUntil (hasInterfaceEvents (DBT_DEVICEREMOVECOMPLETE, hidClass, controllerHidPath)));

    // plug makes devices/ again through create_directories.
    controller.plug (controllerHidPath);
    ASSERT_TRUE (window.log.waitUntil (hasInterfaceEvents (DBT_DEVICEARRIVAL, hidClass, controllerHidPath, 2)));
}

TEST (DeviceChangeRoot, NewRootIsWatchedWhenTheOldOnesWindowsAreGone)
{
    // Each round's window is destroyed before its root, at the end of the iteration, so every new
    // root starts with no windows on the old one.
    for (int round = 0; round < 3; ++round)
    {
        ScratchRoot root;
        root.makeFolder ("devices");
        WindowThread window ({ nullptr, hidClass });
        const std::string path = "\\\\?\\hid#round" + std::to_string (round);
        DeviceNode (root, "usb-0001").plug (path);
        ASSERT_TRUE (window.log.waitUntil (hasInterfaceEvents (DBT_DEVICEARRIVAL, hidClass, path))) << round;
    }
}

TEST (DeviceChangeRoot, NewWindowUnderAnotherRootMovesTheWatch)
{
    auto first = std::make_unique<ScratchRoot>();
    WindowThread early;
    // Removes the first root and unsets WINPORT_ROOT while early still exists; second then sets
    // the variable anew.
    first.reset();

    ScratchRoot second;
    second.makeFolder ("devices");
    WindowThread window ({ nullptr, hidClass });
    DeviceNode (second, "usb-0001").plug (controllerHidPath);
    ASSERT_TRUE (window.log.waitUntil (hasInterfaceEvents (DBT_DEVICEARRIVAL, hidClass, controllerHidPath)));
    // The older top-level window, too, gets notices from the second root once the watch has moved.
    ASSERT_TRUE (early.log.waitUntil (hasNodesChanged()));
}

TEST_F (DeviceChangeTest, DestroyedRegisteredWindowReceivesNothingAndUnregistersLater)
{
    // keeper's arrival shows the change has been delivered by the time the orphaned handle is
    // checked.
    WindowThread keeper ({ nullptr, hidClass });
    HDEVNOTIFY orphan = nullptr;
    {
        WindowThread gone;
        auto filter = interfaceFilter (hidClass);
        // Registered on a window that is destroyed at the end of the block, without unregistering.
        orphan = RegisterDeviceNotificationA (gone.window(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        ASSERT_NE (orphan, nullptr);
    }
    controller.plug (controllerHidPath);
    ASSERT_TRUE (keeper.log.waitUntil (hasInterfaceEvents (DBT_DEVICEARRIVAL, hidClass, controllerHidPath)));
    // The handle can still be unregistered after its window is gone.
    EXPECT_TRUE (UnregisterDeviceNotification (orphan));
}

struct BadRegistration
{
    const char* name;
    bool validWindow;
    DWORD size;
    DWORD deviceType;
    DWORD flags;
    bool nullFilter;
    DWORD error;
};

class RegisterDeviceNotificationRefuses : public ::testing::TestWithParam<BadRegistration>
{
protected:
    ScratchRoot root;
};

TEST_P (RegisterDeviceNotificationRefuses, BadArguments)
{
    const auto& bad = GetParam();
    WindowThread window;
    auto filter = interfaceFilter (hidClass);
    filter.dbcc_size = bad.size;
    filter.dbcc_devicetype = bad.deviceType;
    // A made-up handle value that the test expects to be refused as naming no window.
    HWND recipient = bad.validWindow ? window.window() : reinterpret_cast<HWND> (0x4321);

    // Clears the error, so a code left by earlier calls cannot pass the check.
    SetLastError (0);
    EXPECT_EQ (RegisterDeviceNotificationA (recipient, bad.nullFilter ? nullptr : &filter, bad.flags), nullptr);
    EXPECT_EQ (GetLastError(), bad.error);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, RegisterDeviceNotificationRefuses,
    ::testing::Values (
        BadRegistration { "NullFilter", true, 32, DBT_DEVTYP_DEVICEINTERFACE, 0, true, ERROR_INVALID_DATA },
        BadRegistration { "HandleType", true, 32, DBT_DEVTYP_HANDLE, 0, false, ERROR_INVALID_DATA },
        BadRegistration { "ShortFilter", true, 12, DBT_DEVTYP_DEVICEINTERFACE, 0, false, ERROR_INVALID_DATA },
        BadRegistration { "ServiceRecipient", true, 32, DBT_DEVTYP_DEVICEINTERFACE, DEVICE_NOTIFY_SERVICE_HANDLE,
                          false, ERROR_INVALID_PARAMETER },
        BadRegistration { "NoSuchWindow", false, 32, DBT_DEVTYP_DEVICEINTERFACE, 0, false,
                          ERROR_INVALID_WINDOW_HANDLE }),
    [] (const ::testing::TestParamInfo<BadRegistration>& info) { return std::string (info.param.name); });

TEST (DeviceBroadcastLayout, MatchesWindows)
{
    // Sizes and offsets must match the Windows layout for programs that read broadcasts by offset.
    EXPECT_EQ (sizeof (DEV_BROADCAST_HDR), 12u);
    EXPECT_EQ (sizeof (DEV_BROADCAST_DEVICEINTERFACE_A), 32u);
    EXPECT_EQ (offsetof (DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_classguid), 12u);
    EXPECT_EQ (offsetof (DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name), 28u);
}

// A USB HID device arrives in two stages, as on Windows: the USB device, then a moment
// later its HID interface. Each stage is announced to the windows registered for its
// class and followed by DBT_DEVNODES_CHANGED; the HID interface is announced once.
TEST_F (DeviceChangeTest, HidInterfaceArrivingAfterItsUsbDeviceIsAnnouncedOnItsOwn)
{
    WindowThread usbWindow ({ nullptr, usbDeviceClass });
    WindowThread hidWindow ({ nullptr, hidClass });
    // An empty HID path writes no hid/ folder, so only the USB stage arrives.
    controller.plug ({}, controllerUsbPath);
    ASSERT_TRUE (usbWindow.log.waitUntil (hasInterfaceEvents (DBT_DEVICEARRIVAL, usbDeviceClass, controllerUsbPath)));
    ASSERT_TRUE (hidWindow.log.waitUntil (hasNodesChanged()));
    EXPECT_FALSE (anyInterfaceEvent (hidWindow.log.snapshot()));

    root.write ("devices/usb-0001/hid-arriving/attributes", "7C5D 0026 0102");
    root.write ("devices/usb-0001/hid-arriving/path", std::string (controllerHidPath) + "\n");
    // The HID folder is built under another name and renamed, so hid/ appears complete in one
    // step.
    std::filesystem::rename (root.path ("devices/usb-0001/hid-arriving"), root.path ("devices/usb-0001/hid"));
    ASSERT_TRUE (hidWindow.log.waitUntil (hasInterfaceEvents (DBT_DEVICEARRIVAL, hidClass, controllerHidPath)));
    // The HID stage brings the second nodes-changed notice for both windows.
    ASSERT_TRUE (hidWindow.log.waitUntil (hasNodesChanged (2)));
    ASSERT_TRUE (usbWindow.log.waitUntil (hasNodesChanged (2)));

    controller.unplug();
    ASSERT_TRUE (hidWindow.log.waitUntil (hasInterfaceEvents (DBT_DEVICEREMOVECOMPLETE, hidClass, controllerHidPath)));
    ASSERT_TRUE (usbWindow.log.waitUntil (hasInterfaceEvents (DBT_DEVICEREMOVECOMPLETE, usbDeviceClass, controllerUsbPath)));
    ASSERT_TRUE (hidWindow.flush());
    ASSERT_TRUE (usbWindow.flush());
    EXPECT_EQ (countInterfaceEvents (hidWindow.log.snapshot(), DBT_DEVICEARRIVAL, hidClass, controllerHidPath), 1u);
    EXPECT_EQ (countInterfaceEvents (usbWindow.log.snapshot(), DBT_DEVICEARRIVAL, usbDeviceClass, controllerUsbPath), 1u);
}
