#include "StrictMode.h"

#include <cstdlib>
#include <cstring>

namespace winport
{
bool strictMode()
{
    const char* setting = std::getenv ("WINPORT_STRICT");
    return setting != nullptr && std::strcmp (setting, "1") == 0;
}
} // namespace winport
