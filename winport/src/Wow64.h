// A 32-bit process on 64-bit Windows, when $WINPORT_WOW64 is 1 (read at each call, so a
// test can switch it): IsWow64Process says so, and the file system redirector sends
// paths under System32 to SysWOW64, apart from the few folders it leaves alone; the
// Sysnative alias reaches the real System32.
#pragma once

#include <string>
#include <vector>

namespace winport
{
bool runsUnderWow64();

// Redirects the parts of a path below the Windows directory, as the redirector does
// for a 32-bit process; leaves them alone for a native one.
void redirectSystemFolder (std::vector<std::string>& partsBelowWindowsDirectory);
} // namespace winport
