// Posted messages between real threads: queues per thread, order per window, dropped
// messages of destroyed windows, blocking retrieval and the queue's file descriptor.
#include "ScratchRoot.h"
#include "WindowThread.h"

#include <winport.h>

#include <gtest/gtest.h>

#include <poll.h>

namespace
{
// Lies above WM_USER, so record logs it, while anything the system sends below WM_USER stays out
// of the log.
constexpr UINT testMessage = WM_USER + 7;

// Windows made on the test's own thread, whose procedure records what it is given.
class OwnWindows
{
public:
    // The fixture builds a new OwnWindows for each test, so every test registers the class again
    // and starts with its own list of windows.
    OwnWindows()
    {
        WNDCLASSA windowClass {};
        windowClass.lpfnWndProc = record;
        windowClass.lpszClassName = className;
        RegisterClassA (&windowClass);
    }

    // The log is a static shared by all tests on this thread, so it is cleared here; otherwise the
    // size checks in the next test would count this test's messages.
    ~OwnWindows()
    {
        for (HWND window : windows)
            DestroyWindow (window);
        UnregisterClassA (className, nullptr);
        received().clear();
    }

    // Keeps each handle so the destructor can destroy it before the class is unregistered; with
    // the default parent the window is top-level.
    HWND make (HWND parent = nullptr)
    {
        windows.push_back (CreateWindowExA (0, className, "", 0, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr));
        return windows.back();
    }

    // A function-local static because record is a static window procedure with no object to reach;
    // every OwnWindows instance shares this one log.
    static std::vector<MSG>& received()
    {
        static std::vector<MSG> messages;
        return messages;
    }

    // Dispatches every waiting message on this thread.
    static int pump()
    {
        // The count covers each message removed from the queue, including those with no window, so
        // tests compare it to the number they posted.
        int count = 0;
        MSG message;
        while (PeekMessageA (&message, nullptr, 0, 0, PM_REMOVE))
        {
            DispatchMessageA (&message);
            ++count;
        }
        return count;
    }

private:
    static LRESULT CALLBACK record (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // Only the user range is logged, so messages the system sends while creating or destroying
        // a window never shift the indexes the tests check.
        if (message >= WM_USER)
            received().push_back ({ window, message, wParam, lParam, 0, {} });
        // Everything still goes on to DefWindowProcA, so default handling is kept for all
        // messages.
        return DefWindowProcA (window, message, wParam, lParam);
    }

    static constexpr const char* className = "WinportMessagesTest";
    std::vector<HWND> windows;
};

// A timeout of 0 checks without waiting. The result is true only when poll reports the one entry
// with POLLIN set, and false on a timeout (poll returns 0) or an error (poll returns -1).
bool fdReadable (int fd, int timeoutMs)
{
    pollfd entry { fd, POLLIN, 0 };
    return poll (&entry, 1, timeoutMs) == 1 && (entry.revents & POLLIN) != 0;
}

class MessagesTest : public ::testing::Test
{
protected:
    ScratchRoot root;
    OwnWindows own;

    // The queue belongs to the thread and outlives the fixture, so anything a test leaves behind,
    // such as thread messages, is drained here. TearDown runs before the member destructors, so
    // the windows still exist while it runs.
    void TearDown() override { OwnWindows::pump(); }
};
} // namespace

TEST_F (MessagesTest, PostedMessageIsDispatchedToTheWindowProcedure)
{
    HWND window = own.make();
    ASSERT_TRUE (PostMessageA (window, testMessage, 11, 22));
    // A count of exactly 1 also shows that creating the window put no posted message in the queue.
    EXPECT_EQ (OwnWindows::pump(), 1);
    ASSERT_EQ (OwnWindows::received().size(), 1u);
    EXPECT_EQ (OwnWindows::received()[0].hwnd, window);
    EXPECT_EQ (OwnWindows::received()[0].message, testMessage);
    EXPECT_EQ (OwnWindows::received()[0].wParam, 11u);
    EXPECT_EQ (OwnWindows::received()[0].lParam, 22);
}

TEST_F (MessagesTest, PostingOrderIsKeptAcrossWindowsOfOneThread)
{
    HWND first = own.make();
    HWND second = own.make();
    // With i % 3 the posts interleave: 0 goes to first, 1 and 2 to second, 3 to first, and so on.
    // Because the thread has one queue, the wParams must come back as 0 to 99 in order.
    for (WPARAM i = 0; i < 100; ++i)
        ASSERT_TRUE (PostMessageA (i % 3 == 0 ? first : second, testMessage, i, 0));
    OwnWindows::pump();
    ASSERT_EQ (OwnWindows::received().size(), 100u);
    for (WPARAM i = 0; i < 100; ++i)
        EXPECT_EQ (OwnWindows::received()[i].wParam, i);
}

TEST_F (MessagesTest, ManyThreadsKeepTheirOrderPerWindow)
{
    // Each of the 8 posters alternates windows with (i + p) % 2, so each window gets 8 * 2000 / 2
    // = 8000 messages.
    constexpr int posters = 8;
    constexpr int perPoster = 2000;
    WindowThread first;
    WindowThread second;
    std::vector<std::thread> threads;
    for (int p = 0; p < posters; ++p)
        threads.emplace_back ([&, p] {
            for (int i = 0; i < perPoster; ++i)
            {
                HWND target = (i + p) % 2 == 0 ? first.window() : second.window();
                while (! PostMessageA (target, testMessage, static_cast<WPARAM> (p), i))
                    std::this_thread::yield(); // queue full: let the owner catch up
            }
        });
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE (first.flush());
    ASSERT_TRUE (second.flush());

    for (WindowThread* window : { &first, &second })
    {
        // Starts at -1 per poster, so that poster's first lParam of 0 passes EXPECT_GT. It is
        // indexed by wParam, which carries the poster number 0 to 7.
        std::vector<LPARAM> last (posters, -1);
        size_t count = 0;
        for (const auto& m : window->log.snapshot())
        {
            // The log can hold other messages of the window thread, so only testMessage is
            // counted.
            if (m.message != testMessage)
                continue;
            ++count;
            // Each message must be handled on the thread that owns the window, not on the poster's
            // thread.
            EXPECT_EQ (m.thread, window->threadId());
            // Order is required only within one poster; messages from different posters may
            // interleave freely.
            EXPECT_GT (m.lParam, last[m.wParam]) << "poster " << m.wParam;
            last[m.wParam] = m.lParam;
        }
        EXPECT_EQ (count, static_cast<size_t> (posters * perPoster / 2));
    }
}

// The doomed window gets the posts with wParam 1 and 3, the survivor the one with 2.
TEST_F (MessagesTest, MessagesToADestroyedWindowAreDropped)
{
    HWND doomed = own.make();
    HWND survivor = own.make();
    ASSERT_TRUE (PostMessageA (doomed, testMessage, 1, 0));
    ASSERT_TRUE (PostMessageA (survivor, testMessage, 2, 0));
    ASSERT_TRUE (PostMessageA (doomed, testMessage, 3, 0));
    ASSERT_TRUE (DestroyWindow (doomed));

    // Clearing the error first means the check below sees a value set by PostMessageA, not one
    // left over.
    SetLastError (0);
    EXPECT_FALSE (PostMessageA (doomed, testMessage, 4, 0));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_INVALID_WINDOW_HANDLE));
    // A count of 1 shows that the doomed window's queued posts were removed from the queue, not
    // merely left undispatched.
    EXPECT_EQ (OwnWindows::pump(), 1);
    ASSERT_EQ (OwnWindows::received().size(), 1u);
    EXPECT_EQ (OwnWindows::received()[0].wParam, 2u);
}

TEST_F (MessagesTest, PostsRacingTheDestructionAreDroppedOrRefused)
{
    WindowThread target;
    const HWND window = target.window();
    std::atomic<bool> refused { false };
    std::thread poster ([&] {
        while (PostMessageA (window, testMessage, 0, 0) || GetLastError() == ERROR_NOT_ENOUGH_QUOTA)
            std::this_thread::yield();
        refused = GetLastError() == ERROR_INVALID_WINDOW_HANDLE;
    });
    // Waiting for more than 100 logged messages ensures the poster is running when the stop is
    // posted.
    ASSERT_TRUE (target.log.waitUntil ([] (const MessageLog::Messages& m) { return m.size() > 100; }));
    // The stop can be refused while the poster fills the queue; only that quota error is retried.
    while (! PostMessageA (window, stopMessage, 0, 0))
        ASSERT_EQ (GetLastError(), static_cast<DWORD> (ERROR_NOT_ENOUGH_QUOTA));
    poster.join();
    EXPECT_TRUE (refused);
    EXPECT_FALSE (IsWindow (window));
}

struct InvalidTarget
{
    const char* name;
    HWND window;
};

class PostMessageRefuses : public ::testing::TestWithParam<InvalidTarget>
{
};

TEST_P (PostMessageRefuses, InvalidWindow)
{
    SetLastError (0);
    EXPECT_FALSE (PostMessageA (GetParam().window, testMessage, 0, 0));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_INVALID_WINDOW_HANDLE));
}

// Three handles are tried: an unknown value, HWND_MESSAGE, and the case named Broadcast. Each one
// must be refused. The name generator returns param.name, so each case is reported under its own
// name.
INSTANTIATE_TEST_SUITE_P (Cases, PostMessageRefuses,
                          ::testing::Values (InvalidTarget { "Unknown", reinterpret_cast<HWND> (0x4321) },
                                             InvalidTarget { "MessageParent", HWND_MESSAGE },
                                             InvalidTarget { "Broadcast", reinterpret_cast<HWND> (0xFFFF) }),
                          [] (const ::testing::TestParamInfo<InvalidTarget>& info) { return std::string (info.param.name); });

TEST_F (MessagesTest, GetMessageWaitsForAPostFromAnotherThread)
{
    HWND window = own.make();
    MSG message;
    // The queue must start empty, or GetMessageA could return at once without ever blocking.
    ASSERT_FALSE (PeekMessageA (&message, nullptr, 0, 0, PM_NOREMOVE));

    std::atomic<bool> posted { false };
    std::thread poster ([&] {
        // Gives the owner time to block first; the order is checked by `posted`.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        // Set before the post, so a GetMessageA that returns only after the post always sees true.
        posted = true;
        PostMessageA (window, testMessage, 5, 6);
    });
    const BOOL result = GetMessageA (&message, nullptr, 0, 0);
    EXPECT_TRUE (posted);
    poster.join();
    EXPECT_EQ (result, TRUE);
    EXPECT_EQ (message.hwnd, window);
    EXPECT_EQ (message.message, testMessage);
    EXPECT_EQ (message.wParam, 5u);
}

TEST_F (MessagesTest, QuitComesAfterThePostedMessages)
{
    HWND window = own.make();
    // The quit is requested before the post, yet the test requires WM_QUIT to come only after the
    // posted message.
    PostQuitMessage (7);
    ASSERT_TRUE (PostMessageA (window, testMessage, 1, 0));

    MSG message;
    ASSERT_EQ (GetMessageA (&message, nullptr, 0, 0), TRUE);
    EXPECT_EQ (message.message, testMessage);
    // GetMessageA returns FALSE for WM_QUIT and carries the exit code, 7, in wParam.
    ASSERT_EQ (GetMessageA (&message, nullptr, 0, 0), FALSE);
    EXPECT_EQ (message.message, static_cast<UINT> (WM_QUIT));
    EXPECT_EQ (message.wParam, 7u);
    // The quit is delivered once; afterwards the queue is empty.
    EXPECT_FALSE (PeekMessageA (&message, nullptr, 0, 0, PM_REMOVE));
}

TEST_F (MessagesTest, PeekWithoutRemovingLeavesTheMessage)
{
    HWND window = own.make();
    ASSERT_TRUE (PostMessageA (window, testMessage, 9, 0));
    MSG message;
    ASSERT_TRUE (PeekMessageA (&message, nullptr, 0, 0, PM_NOREMOVE));
    ASSERT_TRUE (PeekMessageA (&message, nullptr, 0, 0, PM_NOREMOVE));
    ASSERT_TRUE (PeekMessageA (&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ (message.wParam, 9u);
    EXPECT_FALSE (PeekMessageA (&message, nullptr, 0, 0, PM_REMOVE));
}

TEST_F (MessagesTest, FiltersChooseByWindowAndRange)
{
    HWND first = own.make();
    HWND second = own.make();
    ASSERT_TRUE (PostMessageA (first, WM_USER + 1, 1, 0));
    ASSERT_TRUE (PostMessageA (second, WM_USER + 2, 2, 0));
    // A null window posts a thread message with no hwnd.
    ASSERT_TRUE (PostMessageA (nullptr, WM_USER + 3, 3, 0));

    MSG message;
    // Filtering on second skips first's earlier message and takes the one with wParam 2.
    ASSERT_TRUE (PeekMessageA (&message, second, 0, 0, PM_REMOVE));
    EXPECT_EQ (message.wParam, 2u);
    // A window filter of -1 selects only thread messages, so this takes the one posted with a null
    // window.
    ASSERT_TRUE (PeekMessageA (&message, reinterpret_cast<HWND> (-1), 0, 0, PM_REMOVE));
    EXPECT_EQ (message.wParam, 3u);
    EXPECT_EQ (message.hwnd, nullptr);
    // Nothing matches here: WM_USER + 2 and + 3 were already removed, and WM_USER + 1 lies outside
    // the range.
    EXPECT_FALSE (PeekMessageA (&message, nullptr, WM_USER + 2, WM_USER + 9, PM_REMOVE));
    ASSERT_TRUE (PeekMessageA (&message, nullptr, WM_USER + 1, WM_USER + 1, PM_REMOVE));
    EXPECT_EQ (message.wParam, 1u);

    SetLastError (0);
    EXPECT_FALSE (PeekMessageA (&message, reinterpret_cast<HWND> (0x4321), 0, 0, PM_REMOVE));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_INVALID_WINDOW_HANDLE));
    // On an invalid window filter GetMessageA returns -1, which is distinct from the FALSE of
    // WM_QUIT.
    EXPECT_EQ (GetMessageA (&message, reinterpret_cast<HWND> (0x4321), 0, 0), -1);
}

TEST_F (MessagesTest, ThreadMessagesAreNotDispatched)
{
    ASSERT_TRUE (PostMessageA (nullptr, testMessage, 1, 0));
    MSG message;
    ASSERT_TRUE (PeekMessageA (&message, nullptr, 0, 0, PM_REMOVE));
    // A thread message has no window, so dispatching it returns 0 and record never runs.
    EXPECT_EQ (DispatchMessageA (&message), 0);
    EXPECT_TRUE (OwnWindows::received().empty());
}

TEST_F (MessagesTest, AnotherThreadsWindowIsNotDispatchedHere)
{
    WindowThread other;
    MSG message {};
    // The MSG is built by hand with the window of another thread. Dispatching it here must be
    // refused, and flushing the other thread then shows it was not forwarded there either.
    message.hwnd = other.window();
    message.message = testMessage;
    SetLastError (0);
    EXPECT_EQ (DispatchMessageA (&message), 0);
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_ACCESS_DENIED));
    ASSERT_TRUE (other.flush());
    for (const auto& m : other.log.snapshot())
        EXPECT_NE (m.message, testMessage);
}

TEST_F (MessagesTest, QueueFdIsReadableWhileMessagesWait)
{
    HWND window = own.make();
    const int fd = winport_message_queue_fd();
    ASSERT_GE (fd, 0);
    // The fd is fixed per thread, so repeated calls give the same descriptor.
    EXPECT_EQ (winport_message_queue_fd(), fd);
    EXPECT_FALSE (fdReadable (fd, 0));

    // The post comes from another thread and must wake the poll. The 10 s timeout only bounds the
    // wait if nothing arrives.
    std::thread poster ([window] { PostMessageA (window, testMessage, 1, 0); });
    EXPECT_TRUE (fdReadable (fd, 10000));
    poster.join();
    ASSERT_TRUE (PostMessageA (window, testMessage, 2, 0));
    // The fd stays readable while messages remain; pumping both of them makes it unreadable again.
    EXPECT_TRUE (fdReadable (fd, 0));

    EXPECT_EQ (OwnWindows::pump(), 2);
    EXPECT_FALSE (fdReadable (fd, 0));

    PostQuitMessage (0);
    // A pending quit also makes the fd readable, until it is removed.
    EXPECT_TRUE (fdReadable (fd, 0));
    MSG message;
    ASSERT_TRUE (PeekMessageA (&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE (fdReadable (fd, 0));
}

TEST_F (MessagesTest, EachThreadHasItsOwnQueueFd)
{
    const int mine = winport_message_queue_fd();
    int theirs = -1;
    std::thread other ([&theirs] { theirs = winport_message_queue_fd(); });
    other.join();
    // Each thread gets its own queue fd.
    EXPECT_NE (mine, theirs);
    EXPECT_GE (theirs, 0);
}

TEST_F (MessagesTest, AFullQueueRefusesMorePosts)
{
    HWND window = own.make();
    int posted = 0;
    // The cap of 20000 ends the loop even if the queue had no limit. The queue is expected to hold
    // exactly 10000 posts and then refuse with a quota error; once it is drained, posts are
    // accepted again.
    while (posted < 20000 && PostMessageA (window, testMessage, 0, 0))
        ++posted;
    EXPECT_EQ (posted, 10000);
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_NOT_ENOUGH_QUOTA));
    EXPECT_EQ (OwnWindows::pump(), 10000);
    EXPECT_TRUE (PostMessageA (window, testMessage, 0, 0));
}

struct SendOnlyCase
{
    const char* name;
    UINT message;
    WPARAM wParam;
    bool sendOnly;
};

// Derives from MessagesTest to get the own windows and the draining TearDown.
class SendOnlyTest : public MessagesTest, public ::testing::WithParamInterface<SendOnlyCase>
{
};

// Messages whose lParam points at the sender's data may only be sent; device events
// without data (DBT_DEVNODES_CHANGED) may be posted.
TEST_P (SendOnlyTest, PostingAMessageThatMayOnlyBeSentFails)
{
    HWND window = own.make();
    SetLastError (ERROR_SUCCESS);
    // lParam is 0 in every case. For WM_DEVICECHANGE the decision depends on wParam alone.
    const BOOL posted = PostMessageA (window, GetParam().message, GetParam().wParam, 0);
    EXPECT_EQ (posted == FALSE, GetParam().sendOnly);
    if (GetParam().sendOnly)
    {
        EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_MESSAGE_SYNC_ONLY));
        // A thread message (null window) of a send-only kind must be refused as well.
        EXPECT_FALSE (PostMessageA (nullptr, GetParam().message, GetParam().wParam, 0));
    }
    OwnWindows::pump();
}

// Cases marked true must be refused with ERROR_MESSAGE_SYNC_ONLY. The two WM_DEVICECHANGE cases
// marked true and the one marked false differ only in wParam.
INSTANTIATE_TEST_SUITE_P (Messages, SendOnlyTest, ::testing::Values (
    SendOnlyCase { "Create", WM_CREATE, 0, true },
    SendOnlyCase { "NcCreate", WM_NCCREATE, 0, true },
    SendOnlyCase { "DeviceArrival", WM_DEVICECHANGE, 0x8000, true },
    SendOnlyCase { "DeviceRemoveComplete", WM_DEVICECHANGE, 0x8004, true },
    SendOnlyCase { "DeviceNodesChanged", WM_DEVICECHANGE, 0x0007, false },
    SendOnlyCase { "User", WM_USER, 0, false }),
    [] (const auto& info) { return std::string (info.param.name); });
