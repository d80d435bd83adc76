// The folder that stands for "the machine": $WINPORT_ROOT, or
// ${XDG_RUNTIME_DIR:-/tmp}/winport when unset.
#pragma once

#include <string>

namespace winport
{
// Read from the environment at each call, so a test can switch roots between cases.
std::string rootPath();

// rootPath() joined with a relative path ("devices", "mutex/Global\\X", ...).
std::string rootSubPath (const std::string& relative);
} // namespace winport
