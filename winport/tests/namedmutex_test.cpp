// Named mutexes between processes: a helper process (this program started again
// with WINPORT_MUTEX_HELPER set) takes or probes the mutex on a root.
#include "HelperProcess.h"
#include "ScratchRoot.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{
// Every test uses this one name. ClosingTheLastHandleFreesTheName expects "missing", so each test
// closes what it creates.
const char* const mutexName = "Global\\QRV150TEST";

// The helper's part, run before main when the variable is set. "probe" reports
// whether the mutex exists and what creating and waiting on it gives; "hold"
// creates it owned, says "held", and keeps it until its standard input ends.
int runHelper (const std::string& mode)
{
    if (mode == "probe")
    {
        // The open comes before the create, so "exists" means the name existed before the helper
        // touched it.
        HANDLE opened = OpenMutexA (MUTEX_ALL_ACCESS, FALSE, mutexName);
        HANDLE created = CreateMutexA (nullptr, TRUE, mutexName);
        // The error is read right after the create, before any later call can overwrite it.
        const DWORD createError = GetLastError();
        // With a 0 timeout this gives WAIT_OBJECT_0 when the helper gets ownership, and
        // WAIT_TIMEOUT when another process holds the mutex.
        const DWORD wait = WaitForSingleObject (created, 0);
        std::printf ("%s %lu %lu\n", opened != nullptr ? "exists" : "missing", static_cast<unsigned long> (createError),
                     static_cast<unsigned long> (wait));
        // std::_Exit does not flush stdio buffers, so the line is flushed here or the parent would
        // never read it.
        std::fflush (stdout);
        return 0;
    }
    HANDLE held = CreateMutexA (nullptr, TRUE, mutexName);
    // "held" is printed only for a newly created mutex. When the name already exists, the initial
    // ownership asked for is not given, so the helper prints "refused".
    std::printf ("%s\n", held != nullptr && GetLastError() != ERROR_ALREADY_EXISTS ? "held" : "refused");
    std::fflush (stdout);
    char ignored[16];
    // Blocks until read returns 0 or fails, keeping the mutex meanwhile.
    while (::read (STDIN_FILENO, ignored, sizeof ignored) > 0) {}
    // Only "hold-release" releases the mutex. In plain "hold" the process keeps ownership, so
    // killing it leaves the mutex abandoned.
    if (mode == "hold-release")
        ReleaseMutex (held);
    return 0;
}

// This initializer runs before main. In a helper run, std::_Exit ends the process there, so gtest
// never starts and no static destructors run.
[[maybe_unused]] const bool helperRan = [] {
    if (const char* mode = std::getenv ("WINPORT_MUTEX_HELPER"))
        std::_Exit (runHelper (mode));
    return false;
}();

// One helper process on a root, doing what mode says.
class Helper : public HelperProcess
{
public:
    Helper (const std::string& mode, const std::string& root) : HelperProcess ("WINPORT_MUTEX_HELPER", mode, root) {}
};

// Builds the same text as the helper's printf, with DWORD values in decimal.
std::string expectedProbe (const char* existence, DWORD createError, DWORD wait)
{
    return std::string (existence) + " " + std::to_string (createError) + " " + std::to_string (wait);
}

TEST (NamedMutex, AnotherProcessSeesItHeldAndCannotTakeIt)
{
    ScratchRoot root;
    HANDLE mutex = CreateMutexA (nullptr, TRUE, mutexName);
    ASSERT_NE (mutex, nullptr);
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_SUCCESS));
    // The owner can wait again on its own mutex and succeeds at once.
    EXPECT_EQ (WaitForSingleObject (mutex, 0), WAIT_OBJECT_0);

    Helper probe ("probe", root.path (""));
    EXPECT_EQ (probe.line(), expectedProbe ("exists", ERROR_ALREADY_EXISTS, WAIT_TIMEOUT));
    CloseHandle (mutex);
}

TEST (NamedMutex, ClosingTheLastHandleFreesTheName)
{
    ScratchRoot root;
    HANDLE mutex = CreateMutexA (nullptr, TRUE, mutexName);
    // Closing the only handle frees the name, so the helper creates a new mutex: "missing",
    // ERROR_SUCCESS, WAIT_OBJECT_0.
    CloseHandle (mutex);
    Helper probe ("probe", root.path (""));
    EXPECT_EQ (probe.line(), expectedProbe ("missing", ERROR_SUCCESS, WAIT_OBJECT_0));
}

TEST (NamedMutex, ProcessesOnDifferentRootsDoNotMeet)
{
    ScratchRoot root;
    ScratchRoot otherRoot;
    ::setenv ("WINPORT_ROOT", root.path ("").c_str(), 1);
    // This process now works on root while the helper is given otherRoot, so the helper must not
    // see this mutex.
    HANDLE mutex = CreateMutexA (nullptr, TRUE, mutexName);
    Helper probe ("probe", otherRoot.path (""));
    EXPECT_EQ (probe.line(), expectedProbe ("missing", ERROR_SUCCESS, WAIT_OBJECT_0));
    CloseHandle (mutex);
}

TEST (NamedMutex, OpenAndCreateInOneProcessShareTheObject)
{
    ScratchRoot root;
    // Before any create, the open fails with ERROR_FILE_NOT_FOUND.
    EXPECT_EQ (OpenMutexA (MUTEX_ALL_ACCESS, FALSE, mutexName), nullptr);
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_FILE_NOT_FOUND));
    HANDLE created = CreateMutexA (nullptr, TRUE, mutexName);
    HANDLE opened = OpenMutexA (MUTEX_ALL_ACCESS, FALSE, mutexName);
    ASSERT_NE (opened, nullptr);
    HANDLE again = CreateMutexA (nullptr, TRUE, mutexName);
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_ALREADY_EXISTS));
    EXPECT_EQ (WaitForSingleObject (opened, 0), WAIT_OBJECT_0); // the owner again, through another handle
    for (HANDLE h : { created, opened, again })
        CloseHandle (h);
    // Once all three handles are closed, the name is gone.
    EXPECT_EQ (OpenMutexA (MUTEX_ALL_ACCESS, FALSE, mutexName), nullptr);
}

TEST (NamedMutex, WaitReturnsWhenTheOtherProcessReleases)
{
    ScratchRoot root;
    Helper holder ("hold-release", root.path (""));
    ASSERT_EQ (holder.line(), "held");
    HANDLE mutex = CreateMutexA (nullptr, FALSE, mutexName);
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_ALREADY_EXISTS));
    // The 20 ms wait times out because the helper owns the mutex.
    EXPECT_EQ (WaitForSingleObject (mutex, 20), WAIT_TIMEOUT);
    holder.finish();
    // Succeeds once finish lets the helper release; 5 s only bounds the wait.
    EXPECT_EQ (WaitForSingleObject (mutex, 5000), WAIT_OBJECT_0);
    ReleaseMutex (mutex);
    CloseHandle (mutex);
}

TEST (NamedMutex, ProcessDyingWhileOwningAbandonsIt)
{
    ScratchRoot root;
    Helper holder ("hold", root.path (""));
    ASSERT_EQ (holder.line(), "held");
    HANDLE mutex = CreateMutexA (nullptr, FALSE, mutexName);
    holder.kill();
    // The waiter receives WAIT_ABANDONED and now owns the mutex, which is why it releases it next.
    EXPECT_EQ (WaitForSingleObject (mutex, 5000), WAIT_ABANDONED);
    ReleaseMutex (mutex);
    CloseHandle (mutex);
}

TEST (NamedMutex, NamesWithSlashesStayInsideTheMutexFolder)
{
    ScratchRoot root;
    // Only the existence of root/escape is checked; the mutex itself must still be created.
    HANDLE mutex = CreateMutexA (nullptr, TRUE, "../escape/..");
    ASSERT_NE (mutex, nullptr);
    EXPECT_FALSE (std::filesystem::exists (root.path ("escape")));
    CloseHandle (mutex);
}
} // namespace
