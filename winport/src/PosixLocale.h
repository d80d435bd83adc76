// The POSIX side of the locale queries: Windows language identifiers for the
// user's POSIX locale and for the locales the C library has installed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace winport
{
// The language id of a POSIX locale name ("fr_CA.UTF-8", "zh_TW", "C", ...):
// 0x0409 for C, POSIX, empty and unknown names.
std::uint16_t langIdForPosixLocale (const std::string& name);

// The user's message locale from the environment: LC_ALL, LC_MESSAGES, then LANG.
std::string userPosixLocale();

// The language ids whose locales the C library can load, English (United States)
// always first, each id once.
std::vector<std::uint16_t> installedPosixLangIds();
} // namespace winport
