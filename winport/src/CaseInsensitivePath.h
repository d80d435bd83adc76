// Host paths for Windows names that match without regard to letter case (registry keys
// and values, files under the Windows directory).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace winport
{
// Splits at any of separators, dropping empty parts. False for a part that could leave
// its folder or is no single host name: ".", ".." or one holding '/' or a NUL.
bool splitNameParts (const std::string& path, const char* separators, std::vector<std::string>& parts);

// The entry of folder named name ignoring ASCII case: the exact name when it exists,
// else the first such entry in byte order.
std::optional<std::string> findEntryIgnoringCase (const std::string& folder, const std::string& name);

// base followed by each part, matched ignoring case; nullopt when one is missing.
std::optional<std::string> resolveIgnoringCase (const std::string& base, const std::vector<std::string>& parts);
} // namespace winport
