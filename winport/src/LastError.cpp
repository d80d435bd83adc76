/*
 * Keeps one error code per thread, starting at ERROR_SUCCESS, for both calls.
 */
#include <windows.h>

namespace
{
thread_local DWORD lastError = ERROR_SUCCESS;
}

WINPORT_API DWORD WINAPI GetLastError (void)
{
    return lastError;
}

WINPORT_API void WINAPI SetLastError (DWORD dwErrCode)
{
    lastError = dwErrCode;
}
