// Threads, events, unnamed mutexes, waits with time-outs, last error, memory
// blocks, modules and the text helpers.
#include <windows.h>

#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace
{
// The thread's exit code is the pointer value it was given, cut to 32 bits. Passing 5 yields exit
// code 5.
DWORD WINAPI returnParameter (LPVOID parameter)
{
    return static_cast<DWORD> (reinterpret_cast<uintptr_t> (parameter));
}

// ExitThread ends the thread inside the call, so the exit code is 42 and the return of 7 is never
// used.
DWORD WINAPI exitEarly (LPVOID)
{
    ExitThread (42);
    return 7; // never reached
}

DWORD WINAPI waitForEvent (LPVOID event)
{
    // Exit code 1 shows the wait ended because the event was set. 0 means it failed or was
    // abandoned.
    return WaitForSingleObject (static_cast<HANDLE> (event), INFINITE) == WAIT_OBJECT_0 ? 1 : 0;
}

TEST (Threads, WaitEndsWhenTheProcedureReturns)
{
    DWORD id = 0;
    HANDLE thread = CreateThread (nullptr, 0, returnParameter, reinterpret_cast<LPVOID> (uintptr_t { 5 }), 0, &id);
    ASSERT_NE (thread, nullptr);
    // CreateThread must report a non-zero thread id through the last argument.
    EXPECT_NE (id, 0u);
    EXPECT_EQ (WaitForSingleObject (thread, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE (GetExitCodeThread (thread, &code));
    EXPECT_EQ (code, 5u);
    // A thread handle works like a manual-reset event. It stays signalled once the thread ends,
    // unlike the auto-reset event below.
    EXPECT_EQ (WaitForSingleObject (thread, 0), WAIT_OBJECT_0); // stays signalled
    EXPECT_TRUE (CloseHandle (thread));
}

TEST (Threads, ExitThreadEndsTheThreadWithItsCode)
{
    HANDLE thread = CreateThread (nullptr, 0, exitEarly, nullptr, 0, nullptr);
    ASSERT_EQ (WaitForSingleObject (thread, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread (thread, &code);
    EXPECT_EQ (code, 42u);
    CloseHandle (thread);
}

TEST (Threads, RunningThreadIsStillActiveAndItsWaitTimesOut)
{
    HANDLE event = CreateEventA (nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread (nullptr, 0, waitForEvent, event, 0, nullptr);
    // The event is never set before this point, so the thread must still be running when the 30 ms
    // wait runs out.
    EXPECT_EQ (WaitForSingleObject (thread, 30), WAIT_TIMEOUT);
    DWORD code = 0;
    GetExitCodeThread (thread, &code);
    EXPECT_EQ (code, static_cast<DWORD> (STILL_ACTIVE));
    // Setting the event lets the thread return 1, which GetExitCodeThread then reports in place of
    // STILL_ACTIVE.
    SetEvent (event);
    EXPECT_EQ (WaitForSingleObject (thread, 5000), WAIT_OBJECT_0);
    GetExitCodeThread (thread, &code);
    EXPECT_EQ (code, 1u);
    CloseHandle (thread);
    CloseHandle (event);
}

TEST (Events, AutoResetReleasesOneWaitAndClears)
{
    // Auto-reset and initially set: the first zero-time wait takes the signal, and the second
    // finds it cleared.
    HANDLE event = CreateEventA (nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ (WaitForSingleObject (event, 0), WAIT_OBJECT_0);
    EXPECT_EQ (WaitForSingleObject (event, 0), WAIT_TIMEOUT);
    SetEvent (event);
    SetEvent (event); // does not count
    EXPECT_EQ (WaitForSingleObject (event, 0), WAIT_OBJECT_0);
    EXPECT_EQ (WaitForSingleObject (event, 0), WAIT_TIMEOUT);
    CloseHandle (event);
}

TEST (Events, ManualResetStaysSetUntilReset)
{
    // Manual reset and initially clear: waits pass only between SetEvent and ResetEvent.
    HANDLE event = CreateEventA (nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ (WaitForSingleObject (event, 0), WAIT_TIMEOUT);
    SetEvent (event);
    EXPECT_EQ (WaitForSingleObject (event, 0), WAIT_OBJECT_0);
    EXPECT_EQ (WaitForSingleObject (event, 0), WAIT_OBJECT_0);
    ResetEvent (event);
    EXPECT_EQ (WaitForSingleObject (event, 0), WAIT_TIMEOUT);
    CloseHandle (event);
}

TEST (Events, ManualResetReleasesEveryWaitingThread)
{
    HANDLE event = CreateEventA (nullptr, TRUE, FALSE, nullptr);
    HANDLE threads[3];
    for (auto& thread : threads)
        thread = CreateThread (nullptr, 0, waitForEvent, event, 0, nullptr);
    SetEvent (event);
    for (auto thread : threads)
    {
        EXPECT_EQ (WaitForSingleObject (thread, 5000), WAIT_OBJECT_0);
        CloseHandle (thread);
    }
    CloseHandle (event);
}

TEST (Events, TimeoutLastsAboutAsLongAsAsked)
{
    HANDLE event = CreateEventA (nullptr, FALSE, FALSE, nullptr);
    // steady_clock is immune to wall-clock changes. Only the lower bound is checked, so
    // oversleeping still passes.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (WaitForSingleObject (event, 50), WAIT_TIMEOUT);
    EXPECT_GE (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (50));
    CloseHandle (event);
}

// With WINPORT_REUSE_HANDLES=1, as on Windows: the last value closed is the first given
// out again, so a handle used after its close reaches the next object. Returns the
// checks that failed, one per line.
std::string closedValuesReusedLastClosedFirst()
{
    std::string failed;
    // Appends the description of each check that does not hold. An empty result means every check
    // held.
    const auto check = [&] (bool holds, const char* what) { failed += holds ? "" : std::string (what) + "\n"; };
    HANDLE first = CreateEventA (nullptr, TRUE, FALSE, nullptr);
    HANDLE second = CreateEventA (nullptr, TRUE, FALSE, nullptr);
    // second is closed last, so under last-closed-first reuse its value is given out next, then
    // first's.
    check (CloseHandle (first) && CloseHandle (second), "closing two events");

    // A mutex takes the reused value, which shows that reuse crosses object kinds.
    HANDLE third = CreateMutexA (nullptr, FALSE, nullptr);
    HANDLE fourth = CreateEventA (nullptr, TRUE, FALSE, nullptr);
    check (third == second, "the next object takes the value closed last");
    check (fourth == first, "the one after takes the value closed before");

    check (SetEvent (first), "the stale handle sets the newer event");
    check (WaitForSingleObject (fourth, 0) == WAIT_OBJECT_0, "the newer event is set");
    // second's value now names the mutex third, and SetEvent must refuse a mutex.
    check (! SetEvent (second), "the other stale handle is a mutex now, not an event");
    CloseHandle (third);
    CloseHandle (fourth);
    return failed;
}

// The switch is read once, when a process makes its first handle, so the check runs in
// a new copy of this test program started with it.
TEST (Handles, ClosedValuesAreReusedLastClosedFirst)
{
    // Set in this process before EXPECT_EXIT, so the child started below inherits the variable.
    ScopedEnvironment reuse { "WINPORT_REUSE_HANDLES", "1" };
    // The "threadsafe" style starts the test program anew for the child instead of forking. The
    // child then makes its first handle after seeing the variable.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // The child reports failures on stderr. std::_Exit skips exit handlers and static destructors,
    // so the exit code is just the check's result.
    EXPECT_EXIT (
        {
            const std::string failed = closedValuesReusedLastClosedFirst();
            std::fputs (failed.c_str(), stderr);
            std::_Exit (failed.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

TEST (Handles, ClosedOrUnknownHandlesFail)
{
    HANDLE event = CreateEventA (nullptr, FALSE, FALSE, nullptr);
    EXPECT_TRUE (CloseHandle (event));
    // A second close of the same value fails with ERROR_INVALID_HANDLE. Waits and SetEvent on it
    // fail the same way, as do null and INVALID_HANDLE_VALUE.
    EXPECT_FALSE (CloseHandle (event));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_INVALID_HANDLE));
    EXPECT_EQ (WaitForSingleObject (event, 0), WAIT_FAILED);
    EXPECT_FALSE (SetEvent (event));
    EXPECT_EQ (WaitForSingleObject (nullptr, 0), WAIT_FAILED);
    EXPECT_EQ (WaitForSingleObject (INVALID_HANDLE_VALUE, 0), WAIT_FAILED);
}

TEST (Handles, WaitingOnAnEventSurvivesItsHandleBeingClosed)
{
    HANDLE event = CreateEventA (nullptr, FALSE, FALSE, nullptr);
    // 0xDEAD is neither accepted result, so the check fails if the waiter never stores one.
    std::atomic<DWORD> result { 0xDEAD };
    std::thread waiter ([&] { result = WaitForSingleObject (event, 100); });
    CloseHandle (event);
    waiter.join();
    // The close may come before the wait starts or during it, so both outcomes are accepted. The
    // test requires only that the wait returns.
    EXPECT_TRUE (result == WAIT_TIMEOUT || result == WAIT_FAILED);
}

TEST (Mutexes, OwnerMayTakeItAgainAndMustReleaseEachTime)
{
    // Created owned by this thread. The wait at the next line takes it a second time, so two
    // releases are needed.
    HANDLE mutex = CreateMutexA (nullptr, TRUE, nullptr);
    ASSERT_NE (mutex, nullptr);
    EXPECT_EQ (WaitForSingleObject (mutex, 0), WAIT_OBJECT_0);
    std::atomic<DWORD> other { 0 };
    std::thread ([&] { other = WaitForSingleObject (mutex, 20); }).join();
    EXPECT_EQ (other, WAIT_TIMEOUT);
    EXPECT_TRUE (ReleaseMutex (mutex));
    std::thread ([&] { other = WaitForSingleObject (mutex, 20); }).join();
    EXPECT_EQ (other, WAIT_TIMEOUT); // still held once
    EXPECT_TRUE (ReleaseMutex (mutex));
    // The third release finds the count at zero, and this thread no longer owns the mutex.
    EXPECT_FALSE (ReleaseMutex (mutex));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_NOT_OWNER));
    CloseHandle (mutex);
}

TEST (Mutexes, ThreadEndingWhileOwningAbandonsIt)
{
    HANDLE mutex = CreateMutexA (nullptr, FALSE, nullptr);
    std::thread ([&] { EXPECT_EQ (WaitForSingleObject (mutex, 0), WAIT_OBJECT_0); }).join();
    // The helper thread ended while owning the mutex. WAIT_ABANDONED still gives ownership to this
    // thread, which is why the release at the next line succeeds.
    EXPECT_EQ (WaitForSingleObject (mutex, 1000), WAIT_ABANDONED);
    EXPECT_TRUE (ReleaseMutex (mutex));
    EXPECT_EQ (WaitForSingleObject (mutex, 0), WAIT_OBJECT_0); // abandonment is reported once
    ReleaseMutex (mutex);
    CloseHandle (mutex);
}

// Lingers in the ending thread's clean-up, after whatever the thread set up before it,
// so that clean-up left to the very end of the thread is seen late.
struct LingeringThreadEnd
{
    ~LingeringThreadEnd() { std::this_thread::sleep_for (std::chrono::milliseconds (20)); }
};

DWORD WINAPI takeMutex (LPVOID mutex)
{
    const DWORD result = WaitForSingleObject (static_cast<HANDLE> (mutex), 0);
    // Constructed after the mutex is taken, so its 20 ms destructor runs during the thread's exit.
    // If the handle were signalled before abandonment, the zero-time wait below would see
    // WAIT_OBJECT_0.
    thread_local LingeringThreadEnd lingering;
    (void) lingering;
    return result;
}

// Whoever waited for the thread to end finds its mutexes abandoned at once.
TEST (Mutexes, ThreadHandleIsSignalledOnlyAfterItsMutexesAreAbandoned)
{
    // Repeated five times because the ordering depends on timing and a single round may hide it.
    for (int round = 0; round < 5; ++round)
    {
        HANDLE mutex = CreateMutexA (nullptr, FALSE, nullptr);
        HANDLE thread = CreateThread (nullptr, 0, takeMutex, mutex, 0, nullptr);
        ASSERT_NE (thread, nullptr);
        ASSERT_EQ (WaitForSingleObject (thread, INFINITE), WAIT_OBJECT_0);
        // Starts as WAIT_FAILED so that an exit code that is never read cannot pass as
        // WAIT_OBJECT_0.
        DWORD taken = WAIT_FAILED;
        ASSERT_TRUE (GetExitCodeThread (thread, &taken));
        ASSERT_EQ (taken, WAIT_OBJECT_0);
        ASSERT_EQ (WaitForSingleObject (mutex, 0), WAIT_ABANDONED) << "round " << round;
        ReleaseMutex (mutex);
        CloseHandle (thread);
        CloseHandle (mutex);
    }
}

TEST (Mutexes, ReleaseByAnotherThreadWakesAWaiter)
{
    HANDLE mutex = CreateMutexA (nullptr, TRUE, nullptr);
    std::atomic<DWORD> result { 0xDEAD };
    // The waiter releases after winning, so the mutex is unowned at CloseHandle. Main's release
    // may come before the wait starts, and then the wait succeeds at once.
    std::thread waiter ([&] { result = WaitForSingleObject (mutex, 5000); if (result == WAIT_OBJECT_0) ReleaseMutex (mutex); });
    ReleaseMutex (mutex);
    waiter.join();
    EXPECT_EQ (result, WAIT_OBJECT_0);
    CloseHandle (mutex);
}

TEST (LastError, IsKeptPerThread)
{
    SetLastError (1234);
    std::thread ([] {
        // A new thread starts with last error 0, not its creator's 1234. Its own 99 does not reach
        // the main thread.
        EXPECT_EQ (GetLastError(), 0u);
        SetLastError (99);
    }).join();
    EXPECT_EQ (GetLastError(), 1234u);
}

TEST (Memory, ZeroInitialisedBlocksStartZeroed)
{
    // Both flag forms must give zeroed memory, checked over all 4096 bytes. LocalFree returns null
    // on success.
    for (UINT flags : { UINT (LPTR), UINT (LMEM_ZEROINIT) })
    {
        auto* block = static_cast<unsigned char*> (LocalAlloc (flags, 4096));
        ASSERT_NE (block, nullptr);
        EXPECT_TRUE (std::all_of (block, block + 4096, [] (unsigned char c) { return c == 0; }));
        EXPECT_EQ (LocalFree (block), nullptr);
    }
    auto* global = static_cast<unsigned char*> (GlobalAlloc (GPTR, 100));
    ASSERT_NE (global, nullptr);
    EXPECT_EQ (global[99], 0);
    EXPECT_EQ (GlobalFree (global), nullptr);
    // A zero-byte request still returns a non-null block that LocalFree accepts.
    void* empty = LocalAlloc (LPTR, 0);
    EXPECT_NE (empty, nullptr);
    LocalFree (empty);
}

TEST (Modules, SystemLibrariesResolveToWinportItself)
{
    // Loaded as "HID.DLL" and then found as "hid.dll", so module names compare without regard to
    // letter case.
    HMODULE hid = LoadLibraryA ("HID.DLL");
    ASSERT_NE (hid, nullptr);
    EXPECT_EQ (GetModuleHandleA ("hid.dll"), hid);
    EXPECT_NE (GetProcAddress (hid, "HidD_GetHidGuid"), nullptr);
    EXPECT_EQ (GetProcAddress (hid, "NoSuchFunction"), nullptr);
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE (FreeLibrary (hid));
    // The count is now zero, so a second FreeLibrary fails and the name no longer resolves.
    EXPECT_FALSE (FreeLibrary (hid));
    EXPECT_EQ (GetModuleHandleA ("hid.dll"), nullptr);
}

// A library that LoadLibraryA loaded and that an address in it finds is one module with
// one count of references: it stays loaded until both are given back.
TEST (Modules, TheModuleOfAnAddressIsTheLoadedOneWithOneCount)
{
    // A host library loaded by its own name. strlen's address serves as a point inside it.
    HMODULE loaded = LoadLibraryA ("libc.so.6");
    ASSERT_NE (loaded, nullptr);
    const auto inside = reinterpret_cast<LPCSTR> (GetProcAddress (loaded, "strlen"));
    HMODULE found = nullptr;
    // Without GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT this adds a reference, giving a count
    // of 2. After one FreeLibrary the module is still found, and after the second it is gone.
    ASSERT_TRUE (GetModuleHandleExA (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, inside, &found));
    EXPECT_EQ (found, loaded);
    EXPECT_TRUE (FreeLibrary (loaded));
    EXPECT_EQ (GetModuleHandleA ("libc.so.6"), loaded);
    EXPECT_TRUE (FreeLibrary (found));
    EXPECT_EQ (GetModuleHandleA ("libc.so.6"), nullptr);
}

TEST (Modules, UnknownLibraryFailsAndProcessModuleExists)
{
    EXPECT_EQ (LoadLibraryA ("no-such-library-here.dll"), nullptr);
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_MOD_NOT_FOUND));
    EXPECT_NE (GetModuleHandleA (nullptr), nullptr);
}

TEST (Text, CharUpperAChangesAsciiLettersInPlace)
{
    // CharUpperA uppercases in place and returns its argument. Only letters change; digits, '\\',
    // '_' and '&' stay as they are.
    char text[] = "usb\\vid_7c5d&pid_0026&rev_0102";
    EXPECT_EQ (CharUpperA (text), text);
    EXPECT_STREQ (text, "USB\\VID_7C5D&PID_0026&REV_0102");
    // When the argument's high bits are zero it is treated as one character rather than a pointer,
    // and the uppercase character comes back in the same form.
    EXPECT_EQ (reinterpret_cast<uintptr_t> (CharUpperA (reinterpret_cast<LPSTR> (uintptr_t { 'q' }))), uintptr_t { 'Q' });
}

TEST (Text, WsprintfAFormatsNarrowWideAndNumbers)
{
    char out[1100];
    // Initialising WCHAR from a u"" literal requires WCHAR to be a 16-bit char16_t type here.
    const WCHAR wide[] = u"Wide\u00e9";
    // %ws is written as UTF-8, so é takes two bytes. The count without the NUL is
    // 3+1+3+1+6+1+1+1+4+1+1 = 23.
    EXPECT_EQ (wsprintfA (out, "%s|%d|%ws|%u|%04X|%%", "abc", -12, wide, 7u, 0xBEEFu), 23);
    EXPECT_STREQ (out, "abc|-12|Wide\xc3\xa9|7|BEEF|%");
    const std::string longText (2000, 'x');
    // Output is capped at 1023 characters plus a NUL. out holds 1100 bytes, so the cap, not the
    // buffer, limits the 2000-character input.
    EXPECT_EQ (wsprintfA (out, "%s", longText.c_str()), 1023);
    EXPECT_EQ (std::strlen (out), 1023u);
}
} // namespace
