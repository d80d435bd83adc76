#include "MachineLock.h"

#include "Root.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace winport
{
namespace
{
// A mutex name becomes one file name: '/' and '%' are escaped, and so is a
// leading '.', so no name can leave the folder or hide as "." or "..".
std::string fileNameFor (const std::string& name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < name.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char> (name[i]);
        if (c == '/' || c == '%' || (i == 0 && c == '.'))
        {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
        else
            out += static_cast<char> (c);
    }
    return out;
}

bool makeFolder (const std::string& path)
{
    return ::mkdir (path.c_str(), 0777) == 0 || errno == EEXIST;
}

// Serialises "does it exist, else create it" between processes.
class FolderGuard
{
public:
    explicit FolderGuard (const std::string& folder) : fd (::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (fd >= 0)
            while (::flock (fd, LOCK_EX) != 0 && errno == EINTR) {}
    }
    ~FolderGuard()
    {
        if (fd >= 0)
            ::close (fd);
    }
    bool held() const { return fd >= 0; }

private:
    int fd;
};

bool setByteLock (int fd, short type)
{
    struct flock region {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = 0;
    region.l_len = 1;
    return ::fcntl (fd, F_OFD_SETLK, &region) == 0;
}
} // namespace

std::unique_ptr<MachineLock> MachineLock::open (const std::string& name, bool create, Opening& outcome)
{
    outcome = Opening::failed;
    const std::string folder = rootSubPath ("mutex");
    if (! makeFolder (rootPath()) || ! makeFolder (folder))
        return nullptr;

    FolderGuard guard (folder);
    if (! guard.held())
        return nullptr;

    const std::string path = folder + "/" + fileNameFor (name);
    const int fd = ::open (path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;

    // No other process holds the name exactly when an exclusive lock is free.
    const bool existed = ::flock (fd, LOCK_EX | LOCK_NB) != 0;
    if (! existed && ! create)
    {
        ::close (fd);
        outcome = Opening::missing;
        return nullptr;
    }
    if (! existed && ::ftruncate (fd, 0) != 0)
    {
        ::close (fd);
        return nullptr;
    }
    if (::flock (fd, LOCK_SH) != 0)
    {
        ::close (fd);
        return nullptr;
    }
    outcome = existed ? Opening::existed : Opening::created;
    return std::unique_ptr<MachineLock> (new MachineLock (fd));
}

MachineLock::~MachineLock()
{
    // The last handle of the process goes: the object ends here, so ownership is
    // given back cleanly rather than left abandoned.
    release();
    ::close (fd);
}

bool MachineLock::tryAcquire (bool& wasAbandoned)
{
    wasAbandoned = false;
    if (! setByteLock (fd, F_WRLCK))
        return false;
    struct stat info {};
    wasAbandoned = ::fstat (fd, &info) == 0 && info.st_size > 0;
    const char mark = 1;
    (void) ! ::pwrite (fd, &mark, 1, 0);
    owned = true;
    return true;
}

void MachineLock::release()
{
    if (! owned)
        return;
    (void) ! ::ftruncate (fd, 0);
    abandon();
}

void MachineLock::abandon()
{
    // The mark stays in the file: the next owner learns the mutex was abandoned.
    owned = false;
    setByteLock (fd, F_UNLCK);
}
} // namespace winport
