#include "ThreadIo.h"

#include "DeviceFile.h"

#include <algorithm>
#include <vector>

namespace winport
{
namespace
{
// The files the thread has issued pending reads on. Its destructor covers threads
// that CreateThread did not make; those it made cancel before they are signalled.
struct ThreadReads
{
    std::vector<std::weak_ptr<DeviceFile>> files;

    ~ThreadReads() { cancelAll(); }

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
                file->cancelFromThisThread();
    }
};

ThreadReads& threadReads()
{
    thread_local ThreadReads reads;
    return reads;
}
} // namespace

void noteThreadRead (const std::shared_ptr<DeviceFile>& file)
{
    threadReads().note (file);
}

void cancelThreadIo()
{
    threadReads().cancelAll();
}
} // namespace winport
