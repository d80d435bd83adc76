#include "EnvironmentSwitch.h"
#include "KernelObject.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace winport
{
namespace
{
// Handle values start high and step by 4, like real handle values. By default a value
// is never reused, so a stale handle fails instead of reaching a newer object. With
// WINPORT_REUSE_HANDLES=1 they are reused as Windows does, the last closed first, so
// that a use after close acts on whatever object got the value next.
struct HandleTable
{
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    uintptr_t nextValue = 0x1000;
    std::vector<uintptr_t> closedValues;
    const bool reuseValues = reuseRequested();

    static bool reuseRequested()
    {
        return switchedOn ("WINPORT_REUSE_HANDLES");
    }

    uintptr_t takeValue()
    {
        if (! closedValues.empty())
        {
            const uintptr_t value = closedValues.back();
            closedValues.pop_back();
            return value;
        }
        const uintptr_t value = nextValue;
        nextValue += 4;
        return value;
    }

    void giveBack (uintptr_t value)
    {
        if (reuseValues)
            closedValues.push_back (value);
    }
};

HandleTable& table()
{
    // Never destroyed: threads may still use it while the process exits.
    static auto* instance = new HandleTable();
    return *instance;
}
} // namespace

DWORD KernelObject::waitFor (DWORD)
{
    SetLastError (ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

HANDLE insertHandle (std::shared_ptr<KernelObject> object)
{
    auto& t = table();
    std::lock_guard<std::mutex> guard (t.lock);
    const uintptr_t value = t.takeValue();
    t.objects.emplace (value, std::move (object));
    return reinterpret_cast<HANDLE> (value);
}

std::shared_ptr<KernelObject> lookupHandle (HANDLE handle)
{
    auto& t = table();
    std::lock_guard<std::mutex> guard (t.lock);
    auto found = t.objects.find (reinterpret_cast<uintptr_t> (handle));
    return found == t.objects.end() ? nullptr : found->second;
}

std::shared_ptr<KernelObject> removeHandle (HANDLE handle)
{
    auto& t = table();
    std::lock_guard<std::mutex> guard (t.lock);
    auto found = t.objects.find (reinterpret_cast<uintptr_t> (handle));
    if (found == t.objects.end())
        return nullptr;
    auto object = std::move (found->second);
    t.giveBack (found->first);
    t.objects.erase (found);
    return object;
}

Deadline::Deadline (DWORD milliseconds)
    : isInfinite (milliseconds == INFINITE),
      at (std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds))
{
}

bool Deadline::passed() const
{
    return ! isInfinite && std::chrono::steady_clock::now() >= at;
}
} // namespace winport

WINPORT_API BOOL WINAPI CloseHandle (HANDLE hObject)
{
    auto object = winport::removeHandle (hObject);
    if (object == nullptr)
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->onHandleClosed();
    return TRUE;
}

WINPORT_API DWORD WINAPI WaitForSingleObject (HANDLE hHandle, DWORD dwMilliseconds)
{
    winport::parkIfStoppedAtExit();
    auto object = winport::lookupHandle (hHandle);
    if (object == nullptr)
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    const DWORD result = object->waitFor (dwMilliseconds);
    winport::parkIfStoppedAtExit();
    return result;
}
