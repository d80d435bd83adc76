// Threads made by CreateThread: detached POSIX threads whose handle can be waited
// on until the thread procedure returns or the thread calls ExitThread. As on Windows,
// an ending thread takes the loader lock, and at process exit every such thread is
// stopped before the libraries detach.
#include "KernelObject.h"
#include "LoaderLock.h"
#include "ThreadIo.h"

#include <limits.h>
#include <pthread.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>

#include <condition_variable>
#include <mutex>

namespace winport
{
namespace
{
class ThreadObject : public KernelObject
{
public:
    DWORD waitFor (DWORD milliseconds) override
    {
        std::unique_lock<std::mutex> guard (lock);
        if (milliseconds == INFINITE && ! finished && holdsLoaderLock())
            reportDeadlock();
        const bool ended = Deadline (milliseconds).waitFor (changed, guard, [this] { return finished; });
        return ended ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }

    // The first end counts: a thread stopped at exit keeps that end.
    void finish (DWORD code)
    {
        std::lock_guard<std::mutex> guard (lock);
        if (finished)
            return;
        exitCode = code;
        finished = true;
        changed.notify_all();
    }

    // Stopped at process exit: never runs product code again.
    std::atomic<bool> stopped { false };

    DWORD currentExitCode()
    {
        std::lock_guard<std::mutex> guard (lock);
        return finished ? exitCode : static_cast<DWORD> (STILL_ACTIVE);
    }

private:
    // The thread can end only by taking the loader lock that the caller holds.
    [[noreturn]] static void reportDeadlock()
    {
        std::fprintf (stderr, "winport: deadlock: waiting without a time limit, under the loader lock, "
                              "for a thread to end (an ending thread needs that lock)\n");
        std::abort();
    }

    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;
    DWORD exitCode = 0;
};

struct ThreadStart
{
    std::shared_ptr<ThreadObject> thread;
    LPTHREAD_START_ROUTINE procedure;
    LPVOID parameter;
};

thread_local DWORD exitThreadCode = 0;
// The calling thread's object when CreateThread made it. Plain data (see Mutexes.cpp).
thread_local ThreadObject* currentThreadObject = nullptr;

// The threads of CreateThread that have not begun to end.
struct RunningThreads
{
    std::mutex lock;
    std::set<std::shared_ptr<ThreadObject>> threads;
};

RunningThreads& runningThreads()
{
    // Never destroyed: threads end while the process exits.
    static auto* instance = new RunningThreads();
    return *instance;
}

void forgetRunning (const std::shared_ptr<ThreadObject>& thread)
{
    auto& running = runningThreads();
    std::lock_guard<std::mutex> guard (running.lock);
    running.threads.erase (thread);
}

// Process exit: every other running thread is stopped where it is, as Windows
// terminates them before the libraries detach. Its handle is signalled; it stays
// parked the next time it waits.
void stopThreadsAtExit()
{
    markProcessExiting();
    auto& running = runningThreads();
    std::lock_guard<std::mutex> guard (running.lock);
    for (const auto& thread : running.threads)
    {
        if (thread.get() == currentThreadObject)
            continue;
        thread->stopped.store (true);
        thread->finish (0);
    }
}

void stopThreadsAtExitOnce()
{
    static std::once_flag registered;
    std::call_once (registered, [] { std::atexit (stopThreadsAtExit); });
}

// Marks the thread finished however it ends: return or ExitThread's unwinding. As on
// Windows, its pending reads are cancelled, it takes the loader lock on its way out (a
// library's detach holding it keeps it from ending), and the mutexes it still owns are
// abandoned before its handle is signalled.
struct FinishOnExit
{
    std::shared_ptr<ThreadObject> thread;
    DWORD* code;
    ~FinishOnExit()
    {
        forgetRunning (thread);
        cancelThreadIo();
        {
            const LoaderLockGuard passThrough; // an ending thread needs the loader lock
        }
        abandonMutexesOfEndingThread();
        thread->finish (*code);
    }
};

void* runThread (void* argument)
{
    std::unique_ptr<ThreadStart> start (static_cast<ThreadStart*> (argument));
    currentThreadObject = start->thread.get();
    FinishOnExit finisher { start->thread, &exitThreadCode };
    exitThreadCode = start->procedure (start->parameter);
    return nullptr;
}

DWORD nextThreadId()
{
    static std::atomic<DWORD> counter { 1000 };
    return counter.fetch_add (4);
}
} // namespace
} // namespace winport

WINPORT_API HANDLE WINAPI CreateThread (LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize,
                                        LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                        DWORD dwCreationFlags, LPDWORD lpThreadId)
{
    using namespace winport;
    if (lpStartAddress == nullptr || dwCreationFlags != 0)
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return nullptr;
    }

    stopThreadsAtExitOnce();
    auto thread = std::make_shared<ThreadObject>();
    auto* start = new ThreadStart { thread, lpStartAddress, lpParameter };
    {
        auto& running = runningThreads();
        std::lock_guard<std::mutex> guard (running.lock);
        running.threads.insert (thread);
    }

    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    pthread_attr_setdetachstate (&attributes, PTHREAD_CREATE_DETACHED);
    if (dwStackSize != 0)
        pthread_attr_setstacksize (&attributes, std::max<size_t> (dwStackSize, PTHREAD_STACK_MIN));

    pthread_t id;
    const int failed = pthread_create (&id, &attributes, runThread, start);
    pthread_attr_destroy (&attributes);
    if (failed != 0)
    {
        forgetRunning (thread);
        delete start;
        SetLastError (ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }

    if (lpThreadId != nullptr)
        *lpThreadId = nextThreadId();
    return insertHandle (thread);
}

namespace winport
{
void parkIfStoppedAtExit()
{
    if (currentThreadObject == nullptr || ! currentThreadObject->stopped.load())
        return;
    for (;;)
        ::pause();
}
} // namespace winport

WINPORT_API void WINAPI ExitThread (DWORD dwExitCode)
{
    winport::exitThreadCode = dwExitCode;
    pthread_exit (nullptr);
}

WINPORT_API BOOL WINAPI GetExitCodeThread (HANDLE hThread, LPDWORD lpExitCode)
{
    auto thread = winport::lookupHandleAs<winport::ThreadObject> (hThread);
    if (thread == nullptr || lpExitCode == nullptr)
    {
        SetLastError (thread == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpExitCode = thread->currentExitCode();
    return TRUE;
}
