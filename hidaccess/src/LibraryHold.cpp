/*
 * Pins this library with one module reference, found from HoldLibrary's own address; a second hold
 * adds nothing, and a release drops that reference once.
 */
#include "LibraryHold.h"
#include "Platform.h"

namespace
{
HMODULE heldModule;  // this library, referenced once while held
}

void HoldLibrary()
{
    if (heldModule != nullptr)
        return;
    if (! GetModuleHandleExA (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR> (&HoldLibrary), &heldModule))
        heldModule = nullptr;
}

void ReleaseLibraryHold()
{
    HMODULE module = heldModule;
    // Cleared before FreeLibrary, so a later HoldLibrary takes a fresh reference.
    heldModule = nullptr;
    if (module != nullptr)
        FreeLibrary (module);
}
