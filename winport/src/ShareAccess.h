// Share modes of the opens of one device node, checked as Windows checks them when
// a file is created: an open asking for read (write) access fails with
// ERROR_SHARING_VIOLATION while another open does not share reading (writing), and an
// open that does not share reading (writing) fails while another open has read
// (write) access. Opens asking for neither (query-only) are not checked and do not
// count. The opens are held as locks on a file per plugged-in node below the root
// (shares/), so opens of other processes count too, and a process that ends lets go
// of its own.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace winport
{
class ShareClaim
{
public:
    // The claim of one open, or null when it conflicts (last error
    // ERROR_SHARING_VIOLATION) or the share file cannot be had (ERROR_ACCESS_DENIED).
    // A query-only open gets an empty claim.
    static std::unique_ptr<ShareClaim> claim (const std::string& node, DWORD access, DWORD share);

    ~ShareClaim();
    ShareClaim (const ShareClaim&) = delete;
    ShareClaim& operator= (const ShareClaim&) = delete;

private:
    explicit ShareClaim (int descriptor) : fd (descriptor) {}
    const int fd; // -1 for a query-only open
};
} // namespace winport
