/*
 * Finds the folder that stands for the machine from the environment at every call, falling back to
 * a winport folder under the runtime directory or /tmp.
 */
#include "Root.h"

#include <cstdlib>

namespace winport
{
std::string rootPath()
{
    if (const char* root = std::getenv ("WINPORT_ROOT"); root != nullptr && *root != '\0')
        return root;

    const char* runtime = std::getenv ("XDG_RUNTIME_DIR");
    const std::string base = (runtime != nullptr && *runtime != '\0') ? runtime : "/tmp";
    return base + "/winport";
}

std::string rootSubPath (const std::string& relative)
{
    return rootPath() + "/" + relative;
}
} // namespace winport
