// Kernel services of the Windows API as the product code uses them: handles,
// threads, events, mutexes, last error, memory blocks, modules, device files and
// the two text helpers. Implemented by libwinport.
#pragma once

#include "wp_types.h"

#ifndef ERROR_MOD_NOT_FOUND
#define ERROR_MOD_NOT_FOUND 126L
#endif
#ifndef ERROR_PROC_NOT_FOUND
#define ERROR_PROC_NOT_FOUND 127L
#endif
#ifndef ERROR_NOT_OWNER
#define ERROR_NOT_OWNER 288L
#endif
#ifndef ERROR_INVALID_USER_BUFFER
#define ERROR_INVALID_USER_BUFFER 1784L
#endif
#ifndef ERROR_BAD_PATHNAME
#define ERROR_BAD_PATHNAME 161L
#endif

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct _OVERLAPPED {
    ULONG_PTR Internal;     // completion status; STATUS_PENDING while in progress
    ULONG_PTR InternalHigh; // bytes transferred
    union {
        struct {
            DWORD Offset;
            DWORD OffsetHigh;
        };
        PVOID Pointer;
    };
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

typedef DWORD (WINAPI* PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;
typedef INT_PTR (WINAPI* FARPROC)(void);

// Waits.
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 WAIT_ABANDONED
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define STILL_ACTIVE 259

// Access rights and file flags.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define SYNCHRONIZE 0x00100000u
#define MUTEX_ALL_ACCESS 0x001F0001u
#define EVENT_ALL_ACCESS 0x001F0003u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_FLAG_OVERLAPPED 0x40000000u

// Completion states kept in OVERLAPPED::Internal. winport's completion thread
// stores it atomically, so it is read atomically here too.
#define STATUS_PENDING 0x00000103u
#define HasOverlappedIoCompleted(lpOverlapped) \
    (((DWORD)__atomic_load_n (&(lpOverlapped)->Internal, __ATOMIC_ACQUIRE)) != STATUS_PENDING)

// Memory block flags.
#define LMEM_FIXED 0x0000u
#define LMEM_MOVEABLE 0x0002u
#define LMEM_ZEROINIT 0x0040u
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// Handles and waits.
WINPORT_API BOOL WINAPI CloseHandle (HANDLE hObject);
WINPORT_API DWORD WINAPI WaitForSingleObject (HANDLE hHandle, DWORD dwMilliseconds);

// Threads.
WINPORT_API HANDLE WINAPI CreateThread (LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                                        LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                        DWORD dwCreationFlags, LPDWORD lpThreadId);
WINPORT_API void WINAPI ExitThread (DWORD dwExitCode);
WINPORT_API BOOL WINAPI GetExitCodeThread (HANDLE hThread, LPDWORD lpExitCode);

// Events.
WINPORT_API HANDLE WINAPI CreateEventA (LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                        BOOL bInitialState, LPCSTR lpName);
WINPORT_API BOOL WINAPI SetEvent (HANDLE hEvent);
WINPORT_API BOOL WINAPI ResetEvent (HANDLE hEvent);

// Mutexes; a named one is shared by every process on the same root.
WINPORT_API HANDLE WINAPI CreateMutexA (LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner,
                                        LPCSTR lpName);
WINPORT_API HANDLE WINAPI OpenMutexA (DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
WINPORT_API BOOL WINAPI ReleaseMutex (HANDLE hMutex);

// Last error, per thread.
WINPORT_API DWORD WINAPI GetLastError (void);
WINPORT_API void WINAPI SetLastError (DWORD dwErrCode);

// Memory blocks.
WINPORT_API HLOCAL WINAPI LocalAlloc (UINT uFlags, SIZE_T uBytes);
WINPORT_API HLOCAL WINAPI LocalFree (HLOCAL hMem);
WINPORT_API HGLOBAL WINAPI GlobalAlloc (UINT uFlags, SIZE_T dwBytes);
WINPORT_API HGLOBAL WINAPI GlobalFree (HGLOBAL hMem);

// Modules: "x.dll" is one of the libraries winport stands in for, or lib<x>.so.
// DllMain's reasons.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// GetModuleHandleExA flags.
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

WINPORT_API HMODULE WINAPI LoadLibraryA (LPCSTR lpLibFileName);
WINPORT_API BOOL WINAPI FreeLibrary (HMODULE hLibModule);
WINPORT_API HMODULE WINAPI GetModuleHandleA (LPCSTR lpModuleName);
// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, the module that holds the address; the
// module stays loaded until FreeLibrary unless the reference count is left unchanged.
WINPORT_API BOOL WINAPI GetModuleHandleExA (DWORD dwFlags, LPCSTR lpModuleName, HMODULE* phModule);
WINPORT_API FARPROC WINAPI GetProcAddress (HMODULE hModule, LPCSTR lpProcName);

// The running process. IsWow64Process tells whether it is a 32-bit process on 64-bit
// Windows: so when $WINPORT_WOW64 is 1, and file paths under the Windows directory's
// System32 then reach SysWOW64, as the file system redirector does.
WINPORT_API HANDLE WINAPI GetCurrentProcess (void);
WINPORT_API BOOL WINAPI IsWow64Process (HANDLE hProcess, PBOOL Wow64Process);

// Files: device interface paths (see the device protocol) and plain files for reading.
WINPORT_API HANDLE WINAPI CreateFileA (LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                       LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                       DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                                       HANDLE hTemplateFile);
WINPORT_API BOOL WINAPI ReadFile (HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                  LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
WINPORT_API BOOL WINAPI WriteFile (HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                   LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
WINPORT_API BOOL WINAPI CancelIo (HANDLE hFile);
WINPORT_API BOOL WINAPI GetOverlappedResult (HANDLE hFile, LPOVERLAPPED lpOverlapped,
                                             LPDWORD lpNumberOfBytesTransferred, BOOL bWait);

// Text (user32 on Windows).
WINPORT_API LPSTR WINAPI CharUpperA (LPSTR lpsz);
WINPORT_API int __cdecl wsprintfA (LPSTR buffer, LPCSTR format, ...);
