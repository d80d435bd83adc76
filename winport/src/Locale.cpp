// EnumSystemLocalesA and GetUserDefaultLangID: from the root's system/locales and
// system/user-langid when present, otherwise from the POSIX locale.
#include "PosixLocale.h"
#include "Root.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr size_t maxFileBytes = 1 << 20; // far beyond any real locale list
constexpr size_t maxLineLength = 64;

bool isHexDigit (char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string trimmed (const std::string& line)
{
    const char* blanks = " \t\r";
    const size_t first = line.find_first_not_of (blanks);
    if (first == std::string::npos)
        return {};
    return line.substr (first, line.find_last_not_of (blanks) - first + 1);
}

// The value of a line of exactly `digits` hexadecimal digits (blanks around allowed).
std::optional<std::uint32_t> parseHexLine (const std::string& line, size_t digits)
{
    const std::string text = trimmed (line);
    if (text.size() != digits)
        return std::nullopt;
    for (char c : text)
        if (! isHexDigit (c))
            return std::nullopt;
    return (std::uint32_t) std::stoul (text, nullptr, 16);
}

// The contents of a regular file of the root, at most maxFileBytes; nothing when the
// file is absent or not a readable regular file (never blocks on a FIFO).
std::optional<std::string> readRootFile (const char* relative)
{
    const int fd = open (winport::rootSubPath (relative).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;

    struct stat info {};
    std::optional<std::string> contents;
    if (fstat (fd, &info) == 0 && S_ISREG (info.st_mode))
    {
        contents.emplace();
        char buffer[4096];
        ssize_t got = 0;
        while (contents->size() < maxFileBytes && (got = read (fd, buffer, sizeof (buffer))) > 0)
            contents->append (buffer, (size_t) got);
        contents->resize (std::min (contents->size(), maxFileBytes));
    }
    close (fd);
    return contents;
}

// The values of the file's well-formed lines, in file order; bad lines are skipped.
std::optional<std::vector<std::uint32_t>> readHexLines (const char* relative, size_t digits)
{
    const auto contents = readRootFile (relative);
    if (! contents)
        return std::nullopt;

    std::vector<std::uint32_t> values;
    size_t start = 0;
    while (start < contents->size())
    {
        size_t end = contents->find ('\n', start);
        if (end == std::string::npos)
            end = contents->size();
        if (end - start <= maxLineLength)
            if (const auto value = parseHexLine (contents->substr (start, end - start), digits))
                values.push_back (*value);
        start = end + 1;
    }
    return values;
}

std::vector<std::uint32_t> installedLocaleIds()
{
    if (auto fromRoot = readHexLines ("system/locales", 8))
        return *fromRoot;

    // A locale id is its language id with the default sort order.
    std::vector<std::uint32_t> ids;
    for (const std::uint16_t langId : winport::installedPosixLangIds())
        ids.push_back (langId);
    return ids;
}
} // namespace

WINPORT_API BOOL WINAPI EnumSystemLocalesA (LOCALE_ENUMPROCA lpLocaleEnumProc, DWORD dwFlags)
{
    if (lpLocaleEnumProc == nullptr)
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (dwFlags != LCID_INSTALLED)
    {
        SetLastError (ERROR_INVALID_FLAGS);
        return FALSE;
    }

    for (const std::uint32_t id : installedLocaleIds())
    {
        char text[9];
        std::snprintf (text, sizeof (text), "%08X", (unsigned) id);
        if (! lpLocaleEnumProc (text))
            break;
    }
    return TRUE;
}

WINPORT_API LANGID WINAPI GetUserDefaultLangID (void)
{
    if (const auto fromRoot = readHexLines ("system/user-langid", 4); fromRoot && ! fromRoot->empty())
        return (LANGID) fromRoot->front();
    return winport::langIdForPosixLocale (winport::userPosixLocale());
}
