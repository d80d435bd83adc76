// winport's switches for tests: environment variables that turn on a Windows
// behaviour when set to 1.
#pragma once

#include <cstdlib>
#include <cstring>

namespace winport
{
inline bool switchedOn (const char* variable)
{
    const char* setting = std::getenv (variable);
    return setting != nullptr && std::strcmp (setting, "1") == 0;
}
} // namespace winport
