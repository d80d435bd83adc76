// CreateFileA and the I/O calls on its handles: device interface paths open a
// DeviceFile; other paths are plain files, opened for reading only.
#include "DeviceFile.h"
#include "DeviceNodeIndex.h"
#include "DeviceTree.h"
#include "ThreadIo.h"
#include "WindowsPath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace winport
{
namespace
{
class PlainFile : public KernelObject
{
public:
    explicit PlainFile (int descriptor) : fd (descriptor) {}
    ~PlainFile() override { ::close (fd); }

    // The read is retried on EINTR, and any other failure becomes ERROR_GEN_FAILURE. End of file
    // is a success with 0 bytes. The done pointer may be null.
    BOOL read (void* buffer, DWORD size, DWORD* done)
    {
        ssize_t length;
        do
            length = ::read (fd, buffer, size);
        while (length < 0 && errno == EINTR);
        if (length < 0)
        {
            SetLastError (ERROR_GEN_FAILURE);
            return FALSE;
        }
        if (done != nullptr)
            *done = static_cast<DWORD> (length);
        return TRUE;
    }

private:
    const int fd;
};

bool isDevicePath (const char* path)
{
    return std::strncmp (path, "\\\\?\\", 4) == 0 || std::strncmp (path, "\\\\.\\", 4) == 0;
}

HANDLE openDevice (const char* path, DWORD access, DWORD share, DWORD flags)
{
    DeviceNodesScope oneLook;
    // No node whose HID path matches, ignoring case, gives ERROR_FILE_NOT_FOUND.
    const auto node = findNodeByHidPath (path);
    if (! node.has_value())
    {
        SetLastError (ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Of the flags, only FILE_FLAG_OVERLAPPED reaches the device file. A null result becomes
    // INVALID_HANDLE_VALUE.
    auto file = DeviceFile::open (*node, access, share, (flags & FILE_FLAG_OVERLAPPED) != 0);
    return file == nullptr ? INVALID_HANDLE_VALUE : insertHandle (file);
}

HANDLE openPlainFile (const char* path, DWORD access, DWORD disposition)
{
    // Plain files are read-only and must already exist. Any access bit besides GENERIC_READ, or
    // any disposition other than OPEN_EXISTING, is refused with ERROR_ACCESS_DENIED before the
    // path is mapped.
    if ((access & ~GENERIC_READ) != 0 || disposition != OPEN_EXISTING)
    {
        SetLastError (ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    const auto hostPath = hostFilePath (path);
    const int fd = hostPath.has_value() ? ::open (hostPath->c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0)
    {
        // errno is consulted only when open actually ran. An unmappable path, or any errno other
        // than EACCES, reports ERROR_FILE_NOT_FOUND.
        SetLastError (hostPath.has_value() && errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return insertHandle (std::make_shared<PlainFile> (fd));
}
} // namespace
} // namespace winport

WINPORT_API HANDLE WINAPI CreateFileA (LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                                       DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE)
{
    // A null or empty name gives ERROR_PATH_NOT_FOUND.
    if (lpFileName == nullptr || *lpFileName == '\0')
    {
        SetLastError (ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (winport::isDevicePath (lpFileName))
        return winport::openDevice (lpFileName, dwDesiredAccess, dwShareMode, dwFlagsAndAttributes);
    return winport::openPlainFile (lpFileName, dwDesiredAccess, dwCreationDisposition);
}

WINPORT_API BOOL WINAPI ReadFile (HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                  LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped)
{
    auto object = winport::lookupHandle (hFile);
    if (auto device = std::dynamic_pointer_cast<winport::DeviceFile> (object))
    {
        const BOOL done = device->read (lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
        // A device read left pending is recorded with noteThreadRead against the calling thread.
        // CancelIo works on the reads issued by that thread.
        if (! done && GetLastError() == ERROR_IO_PENDING)
            winport::noteThreadRead (device);
        return done;
    }
    // Plain files ignore lpOverlapped and always read synchronously.
    if (auto plain = std::dynamic_pointer_cast<winport::PlainFile> (object))
        return plain->read (lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead);
    // Neither a device file nor a plain file, including a stale or unknown handle, gives
    // ERROR_INVALID_HANDLE.
    SetLastError (ERROR_INVALID_HANDLE);
    return FALSE;
}

WINPORT_API BOOL WINAPI WriteFile (HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                   LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped)
{
    // Only device files can be written. Any other handle, plain files included, gives FALSE.
    if (auto device = winport::lookupHandleAs<winport::DeviceFile> (hFile))
        return device->write (lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped);
    return FALSE;
}

// Cancels the reads that the calling thread issued on the handle, as on Windows.
WINPORT_API BOOL WINAPI CancelIo (HANDLE hFile)
{
    if (auto device = winport::lookupHandleAs<winport::DeviceFile> (hFile))
        return device->cancelFromThisThread();
    return FALSE;
}

WINPORT_API BOOL WINAPI GetOverlappedResult (HANDLE hFile, LPOVERLAPPED lpOverlapped,
                                             LPDWORD lpNumberOfBytesTransferred, BOOL bWait)
{
    if (auto device = winport::lookupHandleAs<winport::DeviceFile> (hFile))
        return device->result (lpOverlapped, lpNumberOfBytesTransferred, bWait != FALSE);
    return FALSE;
}
