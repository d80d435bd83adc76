/*
 * Answers whether strict mode is on from the WINPORT_STRICT switch.
 */
#include "StrictMode.h"

#include "EnvironmentSwitch.h"

namespace winport
{
bool strictMode()
{
    return switchedOn ("WINPORT_STRICT");
}
} // namespace winport
