// Configuration manager: the status of a device node, as the product code uses
// it; implemented by libwinport.
#pragma once

#include <windows.h>

typedef DWORD RETURN_TYPE;
typedef RETURN_TYPE CONFIGRET;
typedef DWORD DEVNODE;
typedef DWORD DEVINST;
typedef DEVNODE* PDEVNODE;
typedef DEVINST* PDEVINST;

#define CR_SUCCESS 0x00000000
#define CR_INVALID_POINTER 0x00000003
#define CR_INVALID_FLAG 0x00000004
#define CR_INVALID_DEVNODE 0x00000005
// Device instances and device nodes share one handle type here, so each pair of codes has one
// value.
#define CR_INVALID_DEVINST CR_INVALID_DEVNODE
#define CR_NO_SUCH_DEVNODE 0x0000000D
#define CR_NO_SUCH_DEVINST CR_NO_SUCH_DEVNODE

// Device node status flags.
#define DN_ROOT_ENUMERATED 0x00000001
#define DN_DRIVER_LOADED 0x00000002
#define DN_ENUM_LOADED 0x00000004
#define DN_STARTED 0x00000008
#define DN_MANUAL 0x00000010
#define DN_NEED_TO_ENUM 0x00000020
#define DN_HARDWARE_ENUM 0x00000080
// The DN_ values are single bits combined in the status that CM_Get_DevNode_Status writes, so test
// each one with a bitwise and.
#define DN_HAS_PROBLEM 0x00000400
#define DN_DISABLEABLE 0x00002000
#define DN_REMOVABLE 0x00004000
#define DN_NT_ENUMERATOR 0x00800000
#define DN_NT_DRIVER 0x01000000

// Returns CR_SUCCESS or one of the CR_ codes above; the status and the problem number come back
// through the two pointers.
WINPORT_API CONFIGRET WINAPI CM_Get_DevNode_Status (PULONG pulStatus, PULONG pulProblemNumber, DEVINST dnDevInst,
                                                   ULONG ulFlags);
