// Share modes of the opens of one controller interface: which second open the first
// one lets through, in this process and while another process holds the interface.
#include "DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace devicetest;
using qrv150sim::controllerIdentity;
using qrv150sim::TempRoot;
using qrv150sim::VirtualDevice;

namespace
{
constexpr DWORD shareBoth = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD readWrite = GENERIC_READ | GENERIC_WRITE;

// One pair of opens: access and share mode of the open that stays, those of the second one, and
// whether the second must succeed.
struct ShareCase
{
    const char* name;
    DWORD firstAccess, firstShare;
    DWORD secondAccess, secondShare;
    bool secondOpens;
};

// Access 0 is a query open: as second open it passes even an exclusive holder, and as first open
// it blocks nothing; read or write access is refused unless each handle's share mode allows the
// other's access, in both directions.
const ShareCase shareCases[] = {
    { "BothShareEverything", readWrite, shareBoth, readWrite, shareBoth, true },
    { "ExclusiveHolderRefusesAReader", readWrite, 0, GENERIC_READ, shareBoth, false },
    { "ExclusiveHolderRefusesAWriter", readWrite, 0, GENERIC_WRITE, shareBoth, false },
    { "ExclusiveHolderLetsAQueryOpenThrough", readWrite, 0, 0, shareBoth, true },
    { "QueryOpenDeniesNothing", 0, 0, readWrite, shareBoth, true },
    { "ReaderSharingOnlyReadsRefusesAWriter", GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, shareBoth, false },
    { "ReaderSharingOnlyReadsLetsAReaderThrough", GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true },
    { "OpenNotSharingWritesIsRefusedWhileAWriterIsOpen", GENERIC_WRITE, shareBoth, GENERIC_READ, FILE_SHARE_READ, false },
    { "OpenNotSharingReadsIsRefusedWhileAReaderIsOpen", GENERIC_READ, shareBoth, GENERIC_WRITE, FILE_SHARE_WRITE, false },
};

// Opens the device's HID path with OPEN_EXISTING, no security attributes, no flags and no
// template.
HANDLE openShared (const VirtualDevice& device, DWORD access, DWORD share)
{
    return CreateFileA (device.hidPath().c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
}

class ShareMode : public ::testing::TestWithParam<ShareCase>
{
protected:
    TempRoot root;
    // root is declared before device, so its path exists when the device is built from it.
    VirtualDevice device { root.path(), controllerIdentity (0) };

    void SetUp() override { ASSERT_TRUE (device.plug()); }
};

TEST_P (ShareMode, SecondOpenFollowsTheFirstOnesShareMode)
{
    const ShareCase& c = GetParam();
    const HANDLE first = openShared (device, c.firstAccess, c.firstShare);
    ASSERT_NE (first, INVALID_HANDLE_VALUE);
    HANDLE second = openShared (device, c.secondAccess, c.secondShare);
    EXPECT_EQ (second != INVALID_HANDLE_VALUE, c.secondOpens);
    // Whether or not a refusal was expected, a failed second open must be a sharing violation and
    // must succeed once the first handle is closed, showing that only the share check stood in the
    // way.
    if (second == INVALID_HANDLE_VALUE)
    {
        // GetLastError is read straight after the failed open, before CloseHandle can change it.
        EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_SHARING_VIOLATION));
        // Once the first handle is closed, nothing stands in the way.
        ASSERT_TRUE (CloseHandle (first));
        second = openShared (device, c.secondAccess, c.secondShare);
        EXPECT_NE (second, INVALID_HANDLE_VALUE);
    }
    else
        CloseHandle (first);
    CloseHandle (second);
}

INSTANTIATE_TEST_SUITE_P (Cases, ShareMode, ::testing::ValuesIn (shareCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// Another program holds the interface exclusively: this one cannot open it for
// reading or writing until that program has ended.
TEST_F (ShareMode, AnotherProcessHoldingTheInterfaceExclusivelyRefusesOpensUntilItEnds)
{
    // held carries the child's open result to the parent; release keeps the child alive until the
    // parent has tried its own opens.
    int held[2], release[2];
    ASSERT_EQ (::pipe (held), 0);
    ASSERT_EQ (::pipe (release), 0);
    const pid_t holder = ::fork();
    ASSERT_GE (holder, 0);
    // The child uses its copy of the fixture's device to open the interface read-write with no
    // sharing, then reports 'y' or 'n' through held.
    if (holder == 0)
    {
        const HANDLE exclusive = openShared (device, readWrite, 0);
        const char state = exclusive != INVALID_HANDLE_VALUE ? 'y' : 'n';
        (void) ! ::write (held[1], &state, 1);
        // The child waits on release; _exit then skips destructors, so its copies of the TempRoot
        // and device are not torn down and the hold ends only through the process ending.
        char ignored;
        (void) ! ::read (release[0], &ignored, 1);
        ::_exit (0); // the process ends without closing its handle
    }
    char state = 0;
    // Reading the byte waits until the child has opened, so the checks below run while the hold is
    // in place.
    ASSERT_EQ (::read (held[0], &state, 1), 1);
    EXPECT_EQ (state, 'y');
    EXPECT_EQ (openShared (device, GENERIC_READ, shareBoth), INVALID_HANDLE_VALUE);
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_SHARING_VIOLATION));
    // A query open with access 0 still gets past the exclusive holder.
    const HANDLE query = openShared (device, 0, shareBoth);
    EXPECT_NE (query, INVALID_HANDLE_VALUE);
    CloseHandle (query);

    (void) ! ::write (release[1], "x", 1);
    int status = 0;
    // waitpid makes sure the child has ended before the reader open, which must then succeed.
    ASSERT_EQ (::waitpid (holder, &status, 0), holder);
    const HANDLE reader = openShared (device, GENERIC_READ, shareBoth);
    EXPECT_NE (reader, INVALID_HANDLE_VALUE);
    CloseHandle (reader);
    for (int fd : { held[0], held[1], release[0], release[1] })
        ::close (fd);
}
} // namespace
