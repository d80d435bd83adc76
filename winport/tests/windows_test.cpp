// Window classes and windows: registration by name without regard to case, the
// creation and destruction messages, visibility, ownership by the creating thread.
#include "ScratchRoot.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// Registered afresh for each fixture test; names in a different case below must still find it.
constexpr const char* className = "WinportWindowsTest";

// What the procedure saw, in order, with the creation data of WM_NCCREATE/WM_CREATE.
struct Seen
{
    HWND window;
    UINT message;
    LPVOID createParam;
};

// Shared by every test in the process, so the fixture clears it in SetUp, and some tests clear it
// again to count only later messages.
std::vector<Seen>& seen()
{
    static std::vector<Seen> messages;
    return messages;
}

// The answer the procedure gives to WM_NCCREATE and WM_CREATE.
LRESULT ncCreateAnswer = TRUE;
// Both answers are globals the procedure reads. SetUp restores them to TRUE and 0, so a refusal
// set by one test does not carry over.
LRESULT createAnswer = 0;

// Records every message before answering. Only WM_NCCREATE and WM_CREATE carry a CREATESTRUCTA in
// lParam, so the creation parameter is read only for those two.
LRESULT CALLBACK recordingProcedure (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LPVOID param = nullptr;
    if (message == WM_NCCREATE || message == WM_CREATE)
        param = reinterpret_cast<CREATESTRUCTA*> (lParam)->lpCreateParams;
    seen().push_back ({ window, message, param });

    if (message == WM_NCCREATE)
        return ncCreateAnswer;
    if (message == WM_CREATE)
        return createAnswer;
    // All other messages, WM_DESTROY and WM_NCDESTROY among them, go to the default procedure.
    return DefWindowProcA (window, message, wParam, lParam);
}

// Keeps the order in which the procedure saw the messages.
std::vector<UINT> messagesFor (HWND window)
{
    std::vector<UINT> messages;
    for (const auto& s : seen())
        if (s.window == window)
            messages.push_back (s.message);
    return messages;
}

// Only procedure, cursor, background and name are set; every other field stays zero.
WNDCLASSA classNamed (const char* name, WNDPROC procedure = recordingProcedure)
{
    WNDCLASSA windowClass {};
    windowClass.lpfnWndProc = procedure;
    windowClass.hCursor = LoadCursorA (nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH> (GetStockObject (WHITE_BRUSH));
    windowClass.lpszClassName = name;
    return windowClass;
}

// Each window gets the title "title" and a 10 by 10 size; the FindWindowA cases rely on that
// title.
HWND makeWindow (const char* name = className, HWND parent = nullptr, DWORD style = WS_OVERLAPPEDWINDOW,
                 LPVOID param = nullptr)
{
    return CreateWindowExA (0, name, "title", style, 0, 0, 10, 10, parent, nullptr, nullptr, param);
}

class WindowsTest : public ::testing::Test
{
protected:
    ScratchRoot root;

    // Runs before each test: clears the record, restores the answers and registers the class,
    // stopping the test if registration fails.
    void SetUp() override
    {
        seen().clear();
        ncCreateAnswer = TRUE;
        createAnswer = 0;
        const WNDCLASSA windowClass = classNamed (className);
        classAtom = RegisterClassA (&windowClass);
        ASSERT_NE (classAtom, 0);
    }

    // Windows are destroyed before the class is unregistered, since a class with windows stays
    // registered. IsWindow skips windows that a test already destroyed.
    void TearDown() override
    {
        for (HWND window : windows)
            if (IsWindow (window))
                DestroyWindow (window);
        EXPECT_TRUE (UnregisterClassA (className, nullptr));
    }

    // Marks a window for cleanup and passes it through, so a test may write keep (makeWindow()).
    HWND keep (HWND window)
    {
        windows.push_back (window);
        return window;
    }

    std::vector<HWND> windows;
    // Filled in SetUp and used to find windows by atom.
    ATOM classAtom = 0;
};
} // namespace

TEST_F (WindowsTest, ClassNamesCompareWithoutCase)
{
    // Registering the same name in lower case fails, because names compare without case.
    const WNDCLASSA sameName = classNamed ("winportwindowstest");
    SetLastError (0);
    EXPECT_EQ (RegisterClassA (&sameName), 0);
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_CLASS_ALREADY_EXISTS));

    HWND window = keep (makeWindow ("WINPORTWINDOWSTEST"));
    EXPECT_NE (window, nullptr);
}

TEST_F (WindowsTest, ClassCanBeRegisteredAgainAfterUnregistering)
{
    const WNDCLASSA other = classNamed ("WinportOther");
    ASSERT_NE (RegisterClassA (&other), 0);
    // Unregistering by the name in a different case frees it for a new registration.
    EXPECT_TRUE (UnregisterClassA ("winportother", nullptr));
    EXPECT_NE (RegisterClassA (&other), 0);
    EXPECT_TRUE (UnregisterClassA ("WinportOther", nullptr));

    SetLastError (0);
    // A second unregister of the same name finds nothing.
    EXPECT_FALSE (UnregisterClassA ("WinportOther", nullptr));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_CLASS_DOES_NOT_EXIST));
}

TEST_F (WindowsTest, ClassWithWindowsStaysRegistered)
{
    HWND window = keep (makeWindow());
    SetLastError (0);
    // Refused while a window of the class exists. The window is destroyed here, so TearDown's
    // IsWindow check skips it.
    EXPECT_FALSE (UnregisterClassA (className, nullptr));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_CLASS_HAS_WINDOWS));
    EXPECT_TRUE (DestroyWindow (window));
}

TEST_F (WindowsTest, WindowCanBeMadeFromTheClassAtom)
{
    const WNDCLASSA other = classNamed ("WinportAtom");
    const ATOM atom = RegisterClassA (&other);
    ASSERT_NE (atom, 0);
    // MAKEINTATOM passes the atom in place of a name.
    HWND window = makeWindow (MAKEINTATOM (atom));
    EXPECT_NE (window, nullptr);
    EXPECT_TRUE (DestroyWindow (window));
    EXPECT_TRUE (UnregisterClassA ("WinportAtom", nullptr));
}

struct BadClass
{
    const char* name;
    const char* className;
    // When false, the class is registered with no procedure.
    bool withProcedure;
};

class RegisterClassRefuses : public ::testing::TestWithParam<BadClass>
{
};

TEST_P (RegisterClassRefuses, BadArguments)
{
    // Each case lacks exactly one required part: a name, a non-empty name or a procedure.
    WNDCLASSA windowClass = classNamed (GetParam().className, GetParam().withProcedure ? recordingProcedure : nullptr);
    SetLastError (0);
    EXPECT_EQ (RegisterClassA (&windowClass), 0);
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_INVALID_PARAMETER));
}

INSTANTIATE_TEST_SUITE_P (Cases, RegisterClassRefuses,
                          ::testing::Values (BadClass { "NoName", nullptr, true }, BadClass { "EmptyName", "", true },
                                             BadClass { "NoProcedure", "WinportNoProc", false }),
                          [] (const ::testing::TestParamInfo<BadClass>& info) { return std::string (info.param.name); });

TEST (RegisterClassNull, IsRefused)
{
    SetLastError (0);
    EXPECT_EQ (RegisterClassA (nullptr), 0);
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_INVALID_PARAMETER));
}

TEST_F (WindowsTest, CreationSendsNcCreateThenCreateWithTheParameter)
{
    int marker = 0;
    HWND window = keep (makeWindow (className, nullptr, WS_OVERLAPPEDWINDOW, &marker));
    ASSERT_NE (window, nullptr);
    // Creation sends exactly these two messages, both to the new handle, and WM_CREATE carries the
    // pointer given as the last argument.
    ASSERT_EQ (seen().size(), 2u);
    EXPECT_EQ (seen()[0].message, static_cast<UINT> (WM_NCCREATE));
    EXPECT_EQ (seen()[1].message, static_cast<UINT> (WM_CREATE));
    EXPECT_EQ (seen()[0].window, window);
    EXPECT_EQ (seen()[1].createParam, &marker);
}

TEST_F (WindowsTest, UnknownClassMakesNoWindow)
{
    SetLastError (0);
    EXPECT_EQ (makeWindow ("WinportNoSuchClass"), nullptr);
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_CANNOT_FIND_WND_CLASS));
    SetLastError (0);
    // A null class name is treated as a class that is not found.
    EXPECT_EQ (makeWindow (nullptr), nullptr);
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_CANNOT_FIND_WND_CLASS));
}

TEST_F (WindowsTest, UnknownParentMakesNoWindow)
{
    SetLastError (0);
    // A handle value no window was given.
    EXPECT_EQ (makeWindow (className, reinterpret_cast<HWND> (0x4321)), nullptr);
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F (WindowsTest, RefusedNcCreateMakesNoWindow)
{
    // Refusing WM_NCCREATE makes CreateWindowExA return null, so the attempted handle is read from
    // the first record.
    ncCreateAnswer = FALSE;
    EXPECT_EQ (makeWindow(), nullptr);
    ASSERT_FALSE (seen().empty());
    const HWND attempted = seen()[0].window;
    // Only WM_NCDESTROY follows: no WM_CREATE and no WM_DESTROY.
    EXPECT_EQ (messagesFor (attempted), (std::vector<UINT> { WM_NCCREATE, WM_NCDESTROY }));
    EXPECT_FALSE (IsWindow (attempted));
}

TEST_F (WindowsTest, RefusedCreateDestroysTheWindow)
{
    // -1 refuses WM_CREATE; the window is then destroyed with both destruction messages.
    createAnswer = -1;
    EXPECT_EQ (makeWindow(), nullptr);
    ASSERT_FALSE (seen().empty());
    const HWND attempted = seen()[0].window;
    EXPECT_EQ (messagesFor (attempted), (std::vector<UINT> { WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY }));
    EXPECT_FALSE (IsWindow (attempted));
}

TEST_F (WindowsTest, DestroySendsDestroyThenNcDestroyAndTheHandleDies)
{
    HWND window = makeWindow();
    // Creation messages are cleared so only destruction is counted. The window is not kept,
    // because the test destroys it.
    seen().clear();
    EXPECT_TRUE (IsWindow (window));
    EXPECT_TRUE (DestroyWindow (window));
    EXPECT_EQ (messagesFor (window), (std::vector<UINT> { WM_DESTROY, WM_NCDESTROY }));
    EXPECT_FALSE (IsWindow (window));

    SetLastError (0);
    // The dead handle is unknown, so a second destroy fails.
    EXPECT_FALSE (DestroyWindow (window));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F (WindowsTest, HandlesAreNotReused)
{
    HWND first = makeWindow();
    ASSERT_TRUE (DestroyWindow (first));
    HWND second = keep (makeWindow());
    // The second window must not get the first one's handle, which stays dead.
    EXPECT_NE (first, second);
    EXPECT_FALSE (IsWindow (first));
}

TEST_F (WindowsTest, ChildrenGoWithTheirParent)
{
    HWND parent = makeWindow();
    HWND child = makeWindow (className, parent, WS_CHILD);
    HWND grandchild = makeWindow (className, child, WS_CHILD);
    ASSERT_NE (grandchild, nullptr);
    seen().clear();

    EXPECT_TRUE (DestroyWindow (parent));
    EXPECT_FALSE (IsWindow (child));
    EXPECT_FALSE (IsWindow (grandchild));
    EXPECT_EQ (messagesFor (child), (std::vector<UINT> { WM_DESTROY, WM_NCDESTROY }));
    // Six messages, two per window. The parent's WM_DESTROY comes first and its WM_NCDESTROY last,
    // around those of its children.
    ASSERT_EQ (seen().size(), 6u);
    EXPECT_EQ (seen().front().window, parent);
    EXPECT_EQ (seen().back().window, parent);
}

TEST_F (WindowsTest, OnlyTheOwningThreadDestroysAWindow)
{
    HWND window = keep (makeWindow());
    BOOL destroyed = TRUE;
    DWORD error = 0;
    // DestroyWindow from a thread that did not create the window must fail with
    // ERROR_ACCESS_DENIED and leave the window alive.
    std::thread other ([&] {
        destroyed = DestroyWindow (window);
        error = GetLastError();
    });
    other.join();
    EXPECT_FALSE (destroyed);
    EXPECT_EQ (error, static_cast<DWORD> (ERROR_ACCESS_DENIED));
    EXPECT_TRUE (IsWindow (window));
}

TEST_F (WindowsTest, WindowsOfAnEndedThreadAreGone)
{
    HWND window = nullptr;
    // The window is made on a thread that ends at once. Its windows go with it, and posting to the
    // handle fails.
    std::thread creator ([&window] { window = makeWindow(); });
    creator.join();
    ASSERT_NE (window, nullptr);
    EXPECT_FALSE (IsWindow (window));
    EXPECT_FALSE (PostMessageA (window, WM_USER, 0, 0));
}

TEST_F (WindowsTest, ShowWindowAnswersThePreviousVisibility)
{
    HWND hidden = keep (makeWindow());
    // ShowWindow answers whether the window was visible before. The window is hidden at creation,
    // so the first two calls answer FALSE and the last answers TRUE.
    EXPECT_FALSE (ShowWindow (hidden, SW_HIDE));
    EXPECT_FALSE (ShowWindow (hidden, SW_SHOW));
    EXPECT_TRUE (ShowWindow (hidden, SW_HIDE));

    HWND visible = keep (makeWindow (className, nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    // WS_VISIBLE at creation makes the window visible from the start.
    EXPECT_TRUE (ShowWindow (visible, SW_HIDE));

    SetLastError (0);
    EXPECT_FALSE (ShowWindow (reinterpret_cast<HWND> (0x4321), SW_HIDE));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F (WindowsTest, MessageOnlyWindowIsNeverShown)
{
    // Under HWND_MESSAGE, WS_VISIBLE is ignored, so the previous visibility is always FALSE.
    HWND window = keep (makeWindow (className, HWND_MESSAGE, WS_VISIBLE));
    ASSERT_NE (window, nullptr);
    EXPECT_FALSE (ShowWindow (window, SW_SHOW));
    EXPECT_FALSE (ShowWindow (window, SW_HIDE));
}

TEST_F (WindowsTest, DefaultProcedureDestroysOnClose)
{
    HWND window = makeWindow();
    // The default answer to WM_CLOSE destroys the window, which is why it is not kept.
    EXPECT_EQ (DefWindowProcA (window, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE (IsWindow (window));
    // With a null window, the default procedure still answers TRUE to WM_NCCREATE and 0 to other
    // messages.
    EXPECT_EQ (DefWindowProcA (nullptr, WM_NCCREATE, 0, 0), TRUE);
    EXPECT_EQ (DefWindowProcA (nullptr, WM_USER + 1, 1, 2), 0);
}

// FindWindowA compares the class name and the title without regard to letter case; a
// null one matches any, an empty title only an empty one. A class name or atom that no
// class has sets ERROR_CANNOT_FIND_WND_CLASS; otherwise the last error stays.
constexpr DWORD untouched = 0xDEAD;
// Used by the last case as an atom that no class holds.
const char* const unregisteredAtom = MAKEINTATOM (0xFFFF);

struct FindCase
{
    const char* className;
    const char* windowName;
    bool found;
    // untouched means the call must leave the value set before it.
    DWORD lastError;
};

class FindWindowFinds : public WindowsTest, public ::testing::WithParamInterface<FindCase>
{
};

TEST_P (FindWindowFinds, TheWindowByClassAndTitle)
{
    HWND window = keep (makeWindow());
    // Set before the call, so any change made by FindWindowA shows.
    SetLastError (untouched);
    EXPECT_EQ (FindWindowA (GetParam().className, GetParam().windowName), GetParam().found ? window : nullptr);
    EXPECT_EQ (GetLastError(), GetParam().lastError);
}

// "tit" shows that the title must match whole, not as a prefix, and "" matches no titled window.
INSTANTIATE_TEST_SUITE_P (Cases, FindWindowFinds,
                          ::testing::Values (FindCase { "WINPORTWINDOWSTEST", nullptr, true, untouched },
                                             FindCase { "winportwindowstest", "TITLE", true, untouched },
                                             FindCase { nullptr, "Title", true, untouched },
                                             FindCase { className, "tit", false, untouched },
                                             FindCase { className, "", false, untouched },
                                             FindCase { nullptr, "Other", false, untouched },
                                             FindCase { "OtherClass", nullptr, false, ERROR_CANNOT_FIND_WND_CLASS },
                                             FindCase { "", nullptr, false, ERROR_CANNOT_FIND_WND_CLASS },
                                             FindCase { unregisteredAtom, nullptr, false, ERROR_CANNOT_FIND_WND_CLASS }));

TEST_F (WindowsTest, FindWindowFindsByTheClassAtom)
{
    HWND window = keep (makeWindow());
    // The class atom from SetUp stands in for the name.
    EXPECT_EQ (FindWindowA (MAKEINTATOM (classAtom), nullptr), window);
}

TEST_F (WindowsTest, FindWindowFindsOnlyTopLevelWindows)
{
    HWND parent = keep (makeWindow());
    // Neither the child nor the message-only window is found. After the parent and its child are
    // destroyed, the message-only window still exists but is not found.
    keep (makeWindow (className, parent, WS_CHILD));
    keep (makeWindow (className, HWND_MESSAGE, 0));
    EXPECT_EQ (FindWindowA (className, "title"), parent);
    ASSERT_TRUE (DestroyWindow (parent));
    EXPECT_EQ (FindWindowA (className, nullptr), nullptr);
}

// Each stock object is the same handle on every call, and an index outside the known ones gives
// null.
TEST (StockObjects, AreDistinctAndStable)
{
    EXPECT_NE (GetStockObject (WHITE_BRUSH), nullptr);
    EXPECT_NE (GetStockObject (BLACK_BRUSH), nullptr);
    EXPECT_NE (GetStockObject (WHITE_BRUSH), GetStockObject (BLACK_BRUSH));
    EXPECT_EQ (GetStockObject (BLACK_BRUSH), GetStockObject (BLACK_BRUSH));
    EXPECT_EQ (GetStockObject (-1), nullptr);
    EXPECT_EQ (GetStockObject (1000), nullptr);
}

TEST (Cursors, ArrowIsTheSystemsOnly)
{
    // IDC_ARROW is the only system cursor; any other resource id fails with
    // ERROR_RESOURCE_NAME_NOT_FOUND.
    EXPECT_NE (LoadCursorA (nullptr, IDC_ARROW), nullptr);
    EXPECT_EQ (LoadCursorA (nullptr, IDC_ARROW), LoadCursorA (nullptr, IDC_ARROW));
    SetLastError (0);
    EXPECT_EQ (LoadCursorA (nullptr, MAKEINTRESOURCEA (1)), nullptr);
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST (Foreground, AnyProcessMaySetIt)
{
    // ASFW_ANY, which allows every process, is accepted.
    EXPECT_TRUE (AllowSetForegroundWindow (ASFW_ANY));
}
