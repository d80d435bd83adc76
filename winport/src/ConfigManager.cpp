// CM_Get_DevNode_Status: whether a device node is attached now.
#include "DeviceTree.h"

#include <cfgmgr32.h>

WINPORT_API CONFIGRET WINAPI CM_Get_DevNode_Status (PULONG pulStatus, PULONG pulProblemNumber, DEVINST dnDevInst,
                                                   ULONG ulFlags)
{
    if (pulStatus == nullptr || pulProblemNumber == nullptr)
        return CR_INVALID_POINTER;
    if (ulFlags != 0)
        return CR_INVALID_FLAG;
    *pulStatus = 0;
    *pulProblemNumber = 0;
    const auto node = winport::nodeOfDeviceInstance (dnDevInst);
    if (! node.has_value())
        return CR_INVALID_DEVNODE;
    if (! winport::nodeIsPresent (*node))
        return CR_NO_SUCH_DEVNODE;
    // A started, removable plug-and-play device with its driver loaded.
    *pulStatus = DN_DRIVER_LOADED | DN_STARTED | DN_DISABLEABLE | DN_REMOVABLE | DN_NT_ENUMERATOR | DN_NT_DRIVER;
    return CR_SUCCESS;
}
