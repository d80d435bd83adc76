// Memory blocks: a handle is the block's address (fixed blocks), so LocalFree and
// free() are the same thing here.
#include <windows.h>

#include <cstdlib>

namespace
{
void* allocateBlock (UINT flags, SIZE_T bytes)
{
    // A zero-byte block is still a distinct, freeable address, as on Windows.
    const size_t size = bytes == 0 ? 1 : bytes;
    void* block = (flags & LMEM_ZEROINIT) != 0 ? std::calloc (1, size) : std::malloc (size);
    if (block == nullptr)
        SetLastError (ERROR_NOT_ENOUGH_MEMORY);
    return block;
}
} // namespace

WINPORT_API HLOCAL WINAPI LocalAlloc (UINT uFlags, SIZE_T uBytes)
{
    return allocateBlock (uFlags, uBytes);
}

WINPORT_API HLOCAL WINAPI LocalFree (HLOCAL hMem)
{
    std::free (hMem);
    return nullptr;
}

WINPORT_API HGLOBAL WINAPI GlobalAlloc (UINT uFlags, SIZE_T dwBytes)
{
    return allocateBlock (uFlags, dwBytes);
}

WINPORT_API HGLOBAL WINAPI GlobalFree (HGLOBAL hMem)
{
    std::free (hMem);
    return nullptr;
}
