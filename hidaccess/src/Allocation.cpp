// The library's allocator: zero-filled local memory.
#include "DeviceRecord.h"

void* AllocZeroed (size_t size)
{
    return LocalAlloc (LMEM_FIXED | LMEM_ZEROINIT, size);
}

void FreeBlock (void* block)
{
    if (block != nullptr)
        LocalFree (block);
}
