// The last command before any command report: a program of its own, so that the
// library is freshly loaded.
#include <qrv150hid.h>

#include <gtest/gtest.h>

#include <array>

TEST (LastCommand, IsZeroBeforeAnyCommandReport)
{
    std::array<unsigned char, 64> last;
    last.fill (0xAA);
    int length = 0;
    HID_GetLastCommand (last.data(), &length);
    EXPECT_EQ (length, 64);
    EXPECT_EQ (last, (std::array<unsigned char, 64> {}));
}
