// The Windows directory and how file paths under it reach the root's windows/ folder.
#pragma once

#include <optional>
#include <string>

namespace winport
{
// What GetWindowsDirectoryA reports.
constexpr const char* windowsDirectory = "C:\\Windows";

// The host path of a file path. A path under the Windows directory ('\\' or '/'
// separated, any letter case) maps into the root's windows/ folder, every existing part
// matched ignoring case and the rest kept as given; nullopt when it tries to leave that
// folder. A 32-bit process's System32 is redirected first (Wow64.h). Any other path
// is a host path already.
std::optional<std::string> hostFilePath (const char* path);
} // namespace winport
