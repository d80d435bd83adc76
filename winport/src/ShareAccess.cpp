#include "ShareAccess.h"

#include "Root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <utility>

namespace winport
{
namespace
{
// One byte of the node's share file per fact about an open; each open holds a read
// lock on the bytes that describe it, so a write-lock test finds the others.
enum ShareByte : off_t
{
    readsByte = 0,       // has read access
    writesByte = 1,      // has write access
    deniesReadByte = 2,  // does not share reading
    deniesWriteByte = 3, // does not share writing
    guardByte = 4        // held while one open checks and takes its locks
};

bool lockByte (int fd, off_t byte, short type, bool wait)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    int result;
    do
        result = ::fcntl (fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

// True when an open other than this one holds the byte.
bool heldByOthers (int fd, off_t byte)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return ::fcntl (fd, F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
}

// One share file per plug of the node (its socket is made anew by each plug): opens
// left over from before an unplug do not stand in the way of the device that returns,
// as on Windows, where it is a new device.
int openShareFile (const std::string& node)
{
    struct stat socket {};
    ::stat (rootSubPath ("devices/" + node + "/hid/socket").c_str(), &socket);
    const std::string folder = rootSubPath ("shares");
    ::mkdir (folder.c_str(), 0777);
    // Inode numbers are soon reused; with the time the socket was made they are not.
    const std::string file = folder + "/" + node + "." + std::to_string (socket.st_ino) + "."
                           + std::to_string (socket.st_ctim.tv_sec) + "." + std::to_string (socket.st_ctim.tv_nsec);
    return ::open (file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
}

bool conflicts (int fd, bool reads, bool writes, bool sharesRead, bool sharesWrite)
{
    return (reads && heldByOthers (fd, deniesReadByte)) || (writes && heldByOthers (fd, deniesWriteByte))
        || (! sharesRead && heldByOthers (fd, readsByte)) || (! sharesWrite && heldByOthers (fd, writesByte));
}
} // namespace

std::unique_ptr<ShareClaim> ShareClaim::claim (const std::string& node, DWORD access, DWORD share)
{
    const bool reads = (access & GENERIC_READ) != 0;
    const bool writes = (access & GENERIC_WRITE) != 0;
    if (! reads && ! writes)
        return std::unique_ptr<ShareClaim> (new ShareClaim (-1));

    const int fd = openShareFile (node);
    if (fd < 0 || ! lockByte (fd, guardByte, F_WRLCK, true))
    {
        if (fd >= 0)
            ::close (fd);
        SetLastError (ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const bool sharesRead = (share & FILE_SHARE_READ) != 0;
    const bool sharesWrite = (share & FILE_SHARE_WRITE) != 0;
    if (conflicts (fd, reads, writes, sharesRead, sharesWrite))
    {
        ::close (fd); // lets go of the guard too
        SetLastError (ERROR_SHARING_VIOLATION);
        return nullptr;
    }
    for (const auto& [holds, byte] : { std::pair { reads, readsByte }, std::pair { writes, writesByte },
                                       std::pair { ! sharesRead, deniesReadByte }, std::pair { ! sharesWrite, deniesWriteByte } })
        if (holds)
            lockByte (fd, byte, F_RDLCK, false);
    lockByte (fd, guardByte, F_UNLCK, false);
    return std::unique_ptr<ShareClaim> (new ShareClaim (fd));
}

ShareClaim::~ShareClaim()
{
    if (fd >= 0)
        ::close (fd);
}
} // namespace winport
