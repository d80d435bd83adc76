// The reads each thread has pending. Windows cancels a thread's pending I/O when
// the thread ends, before its handle is signalled, so a read never completes into
// the buffers of a thread that is gone.
#pragma once

#include <memory>

namespace winport
{
class DeviceFile;

// Notes that the calling thread left a read pending on file.
void noteThreadRead (const std::shared_ptr<DeviceFile>& file);
// Cancels every read the calling thread still has pending; done again, it does nothing.
void cancelThreadIo();
} // namespace winport
