#include "ThreadIo.h"

#include "DeviceFile.h"

#include <pthread.h>

#include <algorithm>
#include <vector>

namespace winport
{
namespace
{
// The files the thread has issued pending reads on.
struct ThreadReads
{
    std::vector<std::weak_ptr<DeviceFile>> files;

    void note (const std::shared_ptr<DeviceFile>& file)
    {
        files.erase (std::remove_if (files.begin(), files.end(), [] (const auto& known) { return known.expired(); }),
                     files.end());
        for (const auto& known : files)
            if (known.lock() == file)
                return;
        files.push_back (file);
    }

    void cancelAll()
    {
        auto ending = std::move (files);
        files.clear();
        for (const auto& known : ending)
            if (auto file = known.lock())
                file->endReadsOfThisThread();
    }
};

// Kept under a thread key, whose destructor covers threads that CreateThread did not
// make (those it made cancel before they are signalled). Not a C++ thread_local: the
// first use of one with a destructor takes the dynamic loader's lock, which a thread
// unloading a library may hold while it waits for this thread.
void endThreadReads (void* reads)
{
    auto* ending = static_cast<ThreadReads*> (reads);
    ending->cancelAll();
    delete ending;
}

pthread_key_t threadReadsKey()
{
    static const pthread_key_t key = [] {
        pthread_key_t made;
        pthread_key_create (&made, endThreadReads);
        return made;
    }();
    return key;
}

ThreadReads* threadReads (bool make)
{
    auto* reads = static_cast<ThreadReads*> (pthread_getspecific (threadReadsKey()));
    if (reads == nullptr && make)
    {
        reads = new ThreadReads();
        pthread_setspecific (threadReadsKey(), reads);
    }
    return reads;
}
} // namespace

void noteThreadRead (const std::shared_ptr<DeviceFile>& file)
{
    threadReads (true)->note (file);
}

void cancelThreadIo()
{
    if (ThreadReads* reads = threadReads (false))
        reads->cancelAll();
}
} // namespace winport
