// winport has no foreground window to hand over, so every process may already set it.
#include <windows.h>

WINPORT_API BOOL WINAPI AllowSetForegroundWindow (DWORD)
{
    return TRUE;
}
