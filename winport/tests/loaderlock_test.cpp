// The loader lock and the process's end, as a library's DllMain meets them: the detach
// runs under the loader lock, which every ending thread needs; window and loader calls
// are refused there; at exit the threads of CreateThread are stopped first. Each case
// runs in a child process.
#include <winport.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace
{
HANDLE runningThread;
HANDLE stopEvent;
std::atomic<int> spins { 0 };

DWORD WINAPI spinUntilStopped (LPVOID event)
{
    while (WaitForSingleObject (static_cast<HANDLE> (event), 1) != WAIT_OBJECT_0)
        ++spins;
    return 0;
}

void startSpinningThread()
{
    stopEvent = CreateEventA (nullptr, TRUE, FALSE, nullptr);
    runningThread = CreateThread (nullptr, 0, spinUntilStopped, stopEvent, 0, nullptr);
    while (spins.load() == 0)
    {
    }
}

BOOL WINAPI waitForTheThread (HINSTANCE, DWORD, LPVOID)
{
    WaitForSingleObject (runningThread, INFINITE);
    return TRUE;
}

BOOL WINAPI destroyAWindow (HINSTANCE, DWORD, LPVOID)
{
    DestroyWindow (nullptr);
    return TRUE;
}

BOOL WINAPI freeALibrary (HINSTANCE, DWORD, LPVOID)
{
    FreeLibrary (nullptr);
    return TRUE;
}

std::atomic<bool> sawProcessExit { false };

BOOL WINAPI noteReason (HINSTANCE, DWORD reason, LPVOID reserved)
{
    sawProcessExit = reason == DLL_PROCESS_DETACH && reserved != nullptr;
    return TRUE;
}

std::atomic<bool> briefWaitRanOut { false };

// The thread is told to end, but cannot while the lock is held here: the wait runs out.
BOOL WINAPI stopAndWaitBriefly (HINSTANCE, DWORD, LPVOID)
{
    SetEvent (stopEvent);
    briefWaitRanOut = WaitForSingleObject (runningThread, 200) == WAIT_TIMEOUT;
    return TRUE;
}

// Runs after winport has begun the process's exit (registered before any CreateThread):
// the thread is stopped, and a detach now is told that the process is exiting.
void checkAtExit()
{
    const int seen = spins.load();
    if (WaitForSingleObject (runningThread, 0) != WAIT_OBJECT_0)
        std::_Exit (3);
    winport_detach_library (noteReason, nullptr);
    if (! sawProcessExit)
        std::_Exit (4);
    WaitForSingleObject (CreateEventA (nullptr, TRUE, FALSE, nullptr), 20);
    std::_Exit (spins.load() - seen <= 1 ? 0 : 5);
}

class LoaderLockTest : public ::testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET (death_test_style, "threadsafe"); }
};
} // namespace

TEST_F (LoaderLockTest, DetachWaitingForAThreadToEndDeadlocks)
{
    EXPECT_DEATH (
        {
            startSpinningThread();
            winport_detach_library (waitForTheThread, nullptr);
        },
        "deadlock");
}

TEST_F (LoaderLockTest, ATimedWaitForAThreadInsideTheDetachRunsOut)
{
    EXPECT_EXIT (
        {
            startSpinningThread();
            winport_detach_library (stopAndWaitBriefly, nullptr);
            const bool endedAfterwards = WaitForSingleObject (runningThread, INFINITE) == WAIT_OBJECT_0;
            std::exit (briefWaitRanOut && endedAfterwards ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

struct RefusedCall
{
    const char* name;
    WINPORT_DLL_ENTRY entry;
    const char* function;
};

class RefusedInsideDetachTest : public LoaderLockTest, public ::testing::WithParamInterface<RefusedCall>
{
};

TEST_P (RefusedInsideDetachTest, WindowAndLoaderCallsAreRefused)
{
    EXPECT_DEATH (winport_detach_library (GetParam().entry, nullptr), GetParam().function);
}

INSTANTIATE_TEST_SUITE_P (Calls, RefusedInsideDetachTest, ::testing::Values (
    RefusedCall { "Window", destroyAWindow, "DestroyWindow" },
    RefusedCall { "Loader", freeALibrary, "FreeLibrary" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (LoaderLockTest, AtExitTheThreadsAreStoppedBeforeAnyDetach)
{
    EXPECT_EXIT (
        {
            std::atexit (checkAtExit);
            startSpinningThread();
            std::exit (0);
        },
        ::testing::ExitedWithCode (0), "");
}
