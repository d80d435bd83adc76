// The single-client mutex between processes: a helper process (this program started
// again with QRV150_CLIENT_HOLDER set) holds the library's named mutex.
#include "../../winport/tests/HelperProcess.h"
#include "LibraryFixture.h"

#include <cstdio>

using namespace hidtest;

namespace
{
// The helper's part, run before main when the variable is set: takes the mutex as a
// client of the library does, says "held", and keeps it until its input ends.
[[maybe_unused]] const bool holderRan = [] {
    if (std::getenv ("QRV150_CLIENT_HOLDER") == nullptr)
        return false;
    HANDLE held = CreateMutexA (nullptr, TRUE, "Global\\REDOZADU");
    std::printf ("%s\n", held != nullptr && WaitForSingleObject (held, 0) == WAIT_OBJECT_0 ? "held" : "refused");
    std::fflush (stdout);
    char ignored[16];
    while (::read (STDIN_FILENO, ignored, sizeof ignored) > 0) {}
    std::_Exit (0);
}();

struct HolderCase
{
    const char* name;
    // Killed while holding it: the dead process's handle is gone with it, and with the
    // handle the name, so the next client creates the mutex afresh.
    bool holderDies;
    int initialize;    // what HID_Initialize returns meanwhile
};

class ClientMutex : public LibraryTest, public ::testing::WithParamInterface<HolderCase>
{
};

TEST_P (ClientMutex, AnotherProcessHoldingItRefusesTheLibraryUntilItIsGone)
{
    const HolderCase& c = GetParam();
    addController (0);
    HelperProcess holder ("QRV150_CLIENT_HOLDER", "hold", root.path());
    ASSERT_EQ (holder.line(), "held");
    if (c.holderDies)
        holder.kill();
    EXPECT_EQ (HID_Initialize (nullptr), c.initialize);
    if (c.initialize == 0)
    {
        holder.finish();
        ASSERT_EQ (HID_Initialize (nullptr), 1);
    }
    EXPECT_EQ (enumeratedHidNos(), (std::vector<int> { 0 }));
}

INSTANTIATE_TEST_SUITE_P (Holders, ClientMutex, ::testing::Values (
    HolderCase { "heldByAnotherProcess", false, 0 },
    HolderCase { "abandonedByAProcessThatDied", true, 1 }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace
