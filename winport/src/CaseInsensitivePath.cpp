/*
 * Maps Windows names, whose letter case does not matter, onto host paths. splitNameParts breaks a
 * name into checked parts; resolveIgnoringCase then walks those parts down from a base folder,
 * asking findEntryIgnoringCase for the real spelling at each level.
 */
#include "CaseInsensitivePath.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstring>

namespace winport
{
bool splitNameParts (const std::string& path, const char* separators, std::vector<std::string>& parts)
{
    parts.clear();
    std::string part;
    auto flush = [&]() {
        if (part.empty())
            return true;
        // A '/' can only reach a part when it is not among the separators; rejecting it keeps each
        // part a single host name.
        if (part == "." || part == ".." || part.find ('/') != std::string::npos)
            return false;
        parts.push_back (part);
        part.clear();
        return true;
    };

    for (char c : path)
    {
        // A NUL would cut the name short once it is passed to C functions.
        if (c == '\0')
            return false;
        if (std::strchr (separators, c) != nullptr)
        {
            if (! flush())
                return false;
        }
        else
        {
            part += c;
        }
    }
    return flush();
}

std::optional<std::string> findEntryIgnoringCase (const std::string& folder, const std::string& name)
{
    struct stat info;
    // lstat finds an exact name without reading the folder, even when that name is a dangling
    // link.
    if (::lstat ((folder + "/" + name).c_str(), &info) == 0)
        return name;

    DIR* dir = ::opendir (folder.c_str());
    if (dir == nullptr)
        return std::nullopt;

    std::optional<std::string> found;
    while (const dirent* entry = ::readdir (dir))
    {
        // strcasecmp ignores only ASCII case. When several entries match, such as "Key" and "KEY",
        // the byte-smallest wins, so the result does not depend on readdir order.
        if (::strcasecmp (entry->d_name, name.c_str()) == 0 && (! found || *found > entry->d_name))
            found = entry->d_name;
    }
    ::closedir (dir);
    return found;
}

std::optional<std::string> resolveIgnoringCase (const std::string& base, const std::vector<std::string>& parts)
{
    std::string path = base;
    for (const std::string& part : parts)
    {
        auto entry = findEntryIgnoringCase (path, part);
        if (! entry)
            return std::nullopt;
        // Appends the entry's real spelling, so the next level searches the folder that actually
        // exists.
        path += "/" + *entry;
    }
    return path;
}
} // namespace winport
