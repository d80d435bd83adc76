// Threads made by CreateThread: detached POSIX threads whose handle can be waited
// on until the thread procedure returns or the thread calls ExitThread.
#include "KernelObject.h"

#include <limits.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>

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
        const bool ended = Deadline (milliseconds).waitFor (changed, guard, [this] { return finished; });
        return ended ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }

    void finish (DWORD code)
    {
        std::lock_guard<std::mutex> guard (lock);
        exitCode = code;
        finished = true;
        changed.notify_all();
    }

    DWORD currentExitCode()
    {
        std::lock_guard<std::mutex> guard (lock);
        return finished ? exitCode : static_cast<DWORD> (STILL_ACTIVE);
    }

private:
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

// Marks the thread finished however it ends: return or ExitThread's unwinding. As on
// Windows, the mutexes it still owns are abandoned before its handle is signalled.
struct FinishOnExit
{
    std::shared_ptr<ThreadObject> thread;
    DWORD* code;
    ~FinishOnExit()
    {
        abandonMutexesOfEndingThread();
        thread->finish (*code);
    }
};

void* runThread (void* argument)
{
    std::unique_ptr<ThreadStart> start (static_cast<ThreadStart*> (argument));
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

    auto thread = std::make_shared<ThreadObject>();
    auto* start = new ThreadStart { thread, lpStartAddress, lpParameter };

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
        delete start;
        SetLastError (ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }

    if (lpThreadId != nullptr)
        *lpThreadId = nextThreadId();
    return insertHandle (thread);
}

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
