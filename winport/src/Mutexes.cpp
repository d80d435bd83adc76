// Mutexes: owned by one thread at a time, recursively; a thread that ends while
// owning one abandons it, and the next owner's wait returns WAIT_ABANDONED.
// Named mutexes are one object per process and name, tied across processes by
// their MachineLock.
#include "KernelObject.h"
#include "MachineLock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace winport
{
namespace
{
uint64_t currentThreadKey()
{
    static std::atomic<uint64_t> counter { 1 };
    thread_local const uint64_t key = counter.fetch_add (1);
    return key;
}

class MutexObject;
void rememberOwned (const std::shared_ptr<MutexObject>& mutex);
void forgetOwned (const MutexObject* mutex);

class MutexObject : public KernelObject, public std::enable_shared_from_this<MutexObject>
{
public:
    explicit MutexObject (std::unique_ptr<MachineLock> machineLock) : machine (std::move (machineLock)) {}

    DWORD waitFor (DWORD milliseconds) override
    {
        const Deadline deadline (milliseconds);
        const uint64_t me = currentThreadKey();
        std::unique_lock<std::mutex> guard (lock);
        for (;;)
        {
            if (owner == me)
            {
                ++count;
                return WAIT_OBJECT_0;
            }
            if (owner == 0)
            {
                bool machineAbandoned = false;
                if (machine == nullptr || machine->tryAcquire (machineAbandoned))
                    return takeOwnership (me, machineAbandoned);
            }
            if (deadline.passed())
                return WAIT_TIMEOUT;
            if (owner == 0)
            {
                // Another process owns it: nothing here signals its release, so
                // look again after a short while.
                const auto step = std::chrono::steady_clock::now() + std::chrono::milliseconds (2);
                changed.wait_until (guard, deadline.infinite() ? step : std::min (step, deadline.when()));
            }
            else if (deadline.infinite())
                changed.wait (guard);
            else
                changed.wait_until (guard, deadline.when());
        }
    }

    bool release()
    {
        std::lock_guard<std::mutex> guard (lock);
        if (owner != currentThreadKey())
            return false;
        if (--count == 0)
            giveUp (false);
        return true;
    }

    // The owning thread ended without releasing.
    void abandonBy (uint64_t thread)
    {
        std::lock_guard<std::mutex> guard (lock);
        if (owner == thread)
            giveUp (true);
    }

private:
    DWORD takeOwnership (uint64_t me, bool machineAbandoned)
    {
        owner = me;
        count = 1;
        const bool wasAbandoned = abandoned || machineAbandoned;
        abandoned = false;
        rememberOwned (shared_from_this());
        return wasAbandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
    }

    void giveUp (bool abandoning)
    {
        forgetOwned (this);
        owner = 0;
        count = 0;
        abandoned = abandoning;
        if (machine != nullptr)
        {
            if (abandoning)
                machine->abandon();
            else
                machine->release();
        }
        changed.notify_all();
    }

    std::unique_ptr<MachineLock> machine;
    std::mutex lock;
    std::condition_variable changed;
    uint64_t owner = 0;
    unsigned count = 0;
    bool abandoned = false;
};

// The mutexes the current thread owns, abandoned when the thread ends (threads of
// CreateThread abandon them earlier, before their handle is signalled).
struct OwnedMutexes
{
    std::vector<std::weak_ptr<MutexObject>> mutexes;
    ~OwnedMutexes() { abandonAll(); }

    void abandonAll()
    {
        const uint64_t me = currentThreadKey();
        auto held = std::move (mutexes);
        mutexes.clear();
        for (auto& weak : held)
            if (auto mutex = weak.lock())
                mutex->abandonBy (me);
    }
};

thread_local OwnedMutexes ownedByThisThread;
// Set once the thread has owned a mutex. Plain data: looking at it never registers a
// thread-exit destructor, which an ending thread must not do while a library is being
// unloaded (the C library's loader lock).
thread_local bool hasOwnedMutexes = false;

void rememberOwned (const std::shared_ptr<MutexObject>& mutex)
{
    hasOwnedMutexes = true;
    ownedByThisThread.mutexes.push_back (mutex);
}

void forgetOwned (const MutexObject* mutex)
{
    auto& list = ownedByThisThread.mutexes;
    list.erase (std::remove_if (list.begin(), list.end(),
                                [mutex] (const std::weak_ptr<MutexObject>& weak)
                                {
                                    auto held = weak.lock();
                                    return held == nullptr || held.get() == mutex;
                                }),
                list.end());
}

} // namespace

void abandonMutexesOfEndingThread()
{
    if (hasOwnedMutexes)
        ownedByThisThread.abandonAll();
}

namespace
{
// Named mutexes of this process, by name; an entry lives while a handle does.
struct NamedMutexes
{
    std::mutex lock;
    std::map<std::string, std::weak_ptr<MutexObject>> byName;
};

NamedMutexes& namedMutexes()
{
    // Never destroyed: threads may still use it while the process exits.
    static auto* instance = new NamedMutexes();
    return *instance;
}

// The process's object for `name`, opened or created; null with the last error set.
std::shared_ptr<MutexObject> findOrOpenNamed (const std::string& name, bool create, bool& existed)
{
    auto& named = namedMutexes();
    std::lock_guard<std::mutex> guard (named.lock);
    if (auto known = named.byName[name].lock())
    {
        existed = true;
        return known;
    }

    MachineLock::Opening outcome;
    auto machine = MachineLock::open (name, create, outcome);
    if (machine == nullptr)
    {
        SetLastError (outcome == MachineLock::Opening::missing ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    existed = outcome == MachineLock::Opening::existed;
    auto mutex = std::make_shared<MutexObject> (std::move (machine));
    named.byName[name] = mutex;
    return mutex;
}
} // namespace
} // namespace winport

WINPORT_API HANDLE WINAPI CreateMutexA (LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName)
{
    using namespace winport;
    std::shared_ptr<MutexObject> mutex;
    bool existed = false;
    if (lpName == nullptr || *lpName == '\0')
        mutex = std::make_shared<MutexObject> (nullptr);
    else if ((mutex = findOrOpenNamed (lpName, true, existed)) == nullptr)
        return nullptr;

    // Only the creator of a mutex takes it as initial owner.
    if (bInitialOwner && ! existed)
        mutex->waitFor (0);
    HANDLE handle = insertHandle (mutex);
    SetLastError (existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

WINPORT_API HANDLE WINAPI OpenMutexA (DWORD, BOOL, LPCSTR lpName)
{
    using namespace winport;
    if (lpName == nullptr || *lpName == '\0')
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool existed = false;
    auto mutex = findOrOpenNamed (lpName, false, existed);
    return mutex == nullptr ? nullptr : insertHandle (mutex);
}

WINPORT_API BOOL WINAPI ReleaseMutex (HANDLE hMutex)
{
    auto mutex = winport::lookupHandleAs<winport::MutexObject> (hMutex);
    if (mutex == nullptr)
        return FALSE;
    if (! mutex->release())
    {
        SetLastError (ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}
