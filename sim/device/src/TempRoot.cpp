/*
 * Creates a unique folder under the system temp directory, points WINPORT_ROOT at it, and in the
 * destructor restores or unsets the variable before deleting the folder tree. Removal errors are
 * ignored.
 */
#include "qrv150sim/TempRoot.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace qrv150sim
{
TempRoot::TempRoot()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "winport-root-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so `pattern` then holds the folder's real
    // name.
    if (::mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot make a temporary winport root");
    folder = pattern;
    if (const char* old = std::getenv ("WINPORT_ROOT"))
    {
        previous = old;
        hadPrevious = true;
    }
    ::setenv ("WINPORT_ROOT", folder.c_str(), 1);
}

TempRoot::~TempRoot()
{
    if (hadPrevious)
        ::setenv ("WINPORT_ROOT", previous.c_str(), 1);
    else
        ::unsetenv ("WINPORT_ROOT");
    std::error_code ignored;
    std::filesystem::remove_all (folder, ignored);
}
} // namespace qrv150sim
