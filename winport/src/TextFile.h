// The first line of a small text file in the root (paths, names, numbers).
#pragma once

#include <optional>
#include <string>

namespace winport
{
// Longer lines are garbage, not data: no path, name or number comes near this.
constexpr size_t maxLineLength = 4096;

// The first line without its line end ("\n" or "\r\n"); nullopt when the file
// cannot be opened, empty when the line is longer than maxLineLength.
std::optional<std::string> readFirstLine (const std::string& path);

// The first line without trailing blanks; empty when unreadable or too long.
std::string readTrimmedFirstLine (const std::string& path);
} // namespace winport
