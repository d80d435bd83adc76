// The machine-wide side of a named mutex: its lock file $ROOT/mutex/<name>.
// Every process with an open mutex object holds a shared flock on the file, so
// the name "exists" while some process has a handle; the owning process also
// holds an open-file-description write lock on byte 0 and keeps one byte in the
// file, which tells the next owner that a dead process abandoned it.
#pragma once

#include <memory>
#include <string>

namespace winport
{
class MachineLock
{
public:
    enum class Opening { created, existed, failed, missing };

    // Opens the lock file of `name` under the current root. With `create` false a
    // name that no process holds gives `missing` and no lock.
    static std::unique_ptr<MachineLock> open (const std::string& name, bool create, Opening& outcome);

    ~MachineLock();

    // Takes ownership without waiting; false while another process owns it.
    bool tryAcquire (bool& wasAbandoned);
    void release();
    void abandon();

private:
    explicit MachineLock (int descriptor) : fd (descriptor) {}
    int fd;
    bool owned = false;
};
} // namespace winport
