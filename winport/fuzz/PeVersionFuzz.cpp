// Feeds arbitrary bytes as a driver file to GetFileVersionInfoSizeA, GetFileVersionInfoA
// and VerQueryValueA, as the driver-version query reads one: they must never crash, the
// size asked for must be enough, and every value handed out must lie within the block.
#include "FuzzRoot.h"

#include <windows.h>
#include <winver.h>

#include <cstdlib>
#include <vector>

namespace
{
const char* const fileName = "C:\\Windows\\System32\\Drivers\\fuzz.sys";

const char* const subBlocks[] = {
    "\\",
    "\\VarFileInfo\\Translation",
    "\\StringFileInfo\\040904B0\\ProductVersion",
    "\\StringFileInfo\\04090000\\ProductVersion",
    "\\StringFileInfo\\040904b0\\CompanyName",
    "\\StringFileInfo",
    "\\StringFileInfo\\040904B0\\ProductVersion\\Missing",
};

void check (bool holds)
{
    if (! holds)
        std::abort();
}

void queryAll (const std::vector<uint8_t>& block)
{
    const uint8_t* begin = block.data();
    const uint8_t* end = begin + block.size();
    for (const char* subBlock : subBlocks)
    {
        void* value = nullptr;
        UINT length = 0;
        if (! VerQueryValueA (block.data(), subBlock, &value, &length))
            continue;
        // A value of any type (a string-table entry may be typed binary and then comes
        // as its raw bytes, without a NUL) lies within the block.
        const auto* bytes = static_cast<const uint8_t*> (value);
        check (bytes >= begin && bytes <= end && length <= size_t (end - bytes));
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzRoot::get().write ("windows/System32/Drivers/fuzz.sys", std::vector<uint8_t> (data, data + size));
    DWORD handle = 1;
    const DWORD needed = GetFileVersionInfoSizeA (fileName, &handle);
    check (handle == 0);
    if (needed == 0)
        return 0;
    check (needed < 16u * size + 4096u); // bounded by the file

    std::vector<uint8_t> tooSmall (needed - 1);
    check (! GetFileVersionInfoA (fileName, 0, needed - 1, tooSmall.data()));
    std::vector<uint8_t> block (needed);
    if (GetFileVersionInfoA (fileName, 0, needed, block.data()))
        queryAll (block);
    return 0;
}
