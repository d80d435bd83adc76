// File version information: the VS_VERSION_INFO resource of a PE file.
#pragma once

#include "wp_types.h"

typedef UINT* PUINT;

#ifndef ERROR_RESOURCE_TYPE_NOT_FOUND
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#endif

typedef struct tagVS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

#define VS_FFI_SIGNATURE 0xFEEF04BDu

// Size of the block GetFileVersionInfoA fills, 0 when the file has no version resource.
WINPORT_API DWORD WINAPI GetFileVersionInfoSizeA (LPCSTR lptstrFilename, LPDWORD lpdwHandle);
// dwLen must be at least what GetFileVersionInfoSizeA returned.
WINPORT_API BOOL WINAPI GetFileVersionInfoA (LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen,
                                             LPVOID lpData);
// "\\" gives the VS_FIXEDFILEINFO; "\\StringFileInfo\\<lang><codepage>\\<name>" a
// NUL-terminated 8-bit text (*puLen in characters, the NUL included); other paths the
// raw value.
WINPORT_API BOOL WINAPI VerQueryValueA (LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer,
                                        PUINT puLen);
