// GetFileVersionInfoSizeA, GetFileVersionInfoA and VerQueryValueA over the version
// resource of a PE file. The block handed to the caller is a small header, the resource
// as stored, and room for the 8-bit copies of its texts that VerQueryValueA returns.
#include "PeVersionResource.h"
#include "VersionBlock.h"
#include "WindowsPath.h"

#include <windows.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace
{
constexpr uint32_t blockMagic = 0x49565057;  // "WPVI"

struct BlockHeader
{
    uint32_t magic;
    uint32_t resourceSize;
    uint32_t textAreaOffset;
    uint32_t totalSize;
};

size_t align4 (size_t size)
{
    return (size + 3) & ~size_t (3);
}

// A text of n units at resource offset o gets o/2 .. o/2 + n of the text area: values
// never overlap in the resource, so their 8-bit copies never overlap either.
size_t textAreaSize (size_t resourceSize)
{
    return align4 (resourceSize / 2 + 2);
}

// Why a file's version resource cannot be had, as GetLastError tells it: the file or
// its folder missing, or a file that holds no version resource.
DWORD missingResourceError (const std::optional<std::string>& hostPath)
{
    struct stat info;
    if (! hostPath)
        return ERROR_PATH_NOT_FOUND;
    if (::stat (hostPath->c_str(), &info) == 0)
        return S_ISDIR (info.st_mode) ? ERROR_ACCESS_DENIED : ERROR_RESOURCE_TYPE_NOT_FOUND;
    if (errno != ENOENT)
        return errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
    const auto slash = hostPath->find_last_of ('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath->substr (0, slash);
    return ::stat (folder.c_str(), &info) == 0 && S_ISDIR (info.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// The resource's root node; false with the last error set.
bool loadResource (LPCSTR fileName, std::vector<uint8_t>& resource)
{
    if (fileName == nullptr)
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return false;
    }
    auto hostPath = winport::hostFilePath (fileName);
    if (! hostPath || ! winport::readVersionResource (*hostPath, resource))
    {
        SetLastError (missingResourceError (hostPath));
        return false;
    }

    const size_t rootLength = winport::versionRootLength (resource.data(), resource.size());
    if (rootLength == 0)
    {
        SetLastError (ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    }
    resource.resize (rootLength);
    return true;
}

BlockHeader headerFor (size_t resourceSize)
{
    const size_t textArea = sizeof (BlockHeader) + align4 (resourceSize);
    return { blockMagic, uint32_t (resourceSize), uint32_t (textArea), uint32_t (textArea + textAreaSize (resourceSize)) };
}

// Copies UTF-16 text into the block's text area as 8-bit text ('?' beyond ASCII).
char* textCopy (uint8_t* block, const BlockHeader& header, const winport::VersionValue& value, UINT& length)
{
    const uint8_t* text = block + sizeof (BlockHeader) + value.offset;
    char* copy = reinterpret_cast<char*> (block + header.textAreaOffset + value.offset / 2);
    size_t units = 0;
    for (; units < value.bytes / 2; ++units)
    {
        const unsigned unit = text[2 * units] | (unsigned (text[2 * units + 1]) << 8);
        if (unit == 0)
            break;
        copy[units] = unit < 0x80 ? char (unit) : '?';
    }
    copy[units] = '\0';
    length = UINT (units + 1);
    return copy;
}
} // namespace

WINPORT_API DWORD WINAPI GetFileVersionInfoSizeA (LPCSTR lptstrFilename, LPDWORD lpdwHandle)
{
    if (lpdwHandle != nullptr)
        *lpdwHandle = 0;
    std::vector<uint8_t> resource;
    if (! loadResource (lptstrFilename, resource))
        return 0;
    return headerFor (resource.size()).totalSize;
}

WINPORT_API BOOL WINAPI GetFileVersionInfoA (LPCSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData)
{
    std::vector<uint8_t> resource;
    if (lpData == nullptr)
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (! loadResource (lptstrFilename, resource))
        return FALSE;

    const BlockHeader header = headerFor (resource.size());
    if (dwLen < header.totalSize)
    {
        SetLastError (ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }

    auto* block = static_cast<uint8_t*> (lpData);
    std::memset (block, 0, header.totalSize);
    std::memcpy (block, &header, sizeof (header));
    std::memcpy (block + sizeof (header), resource.data(), resource.size());
    return TRUE;
}

WINPORT_API BOOL WINAPI VerQueryValueA (LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen)
{
    if (pBlock == nullptr || lpSubBlock == nullptr || lplpBuffer == nullptr)
        return FALSE;

    BlockHeader header;
    std::memcpy (&header, pBlock, sizeof (header));
    if (header.magic != blockMagic)
        return FALSE;

    // The caller's block is writable memory that GetFileVersionInfoA filled.
    auto* block = static_cast<uint8_t*> (const_cast<void*> (pBlock));
    const uint8_t* resource = block + sizeof (BlockHeader);
    winport::VersionValue value;
    if (! winport::findVersionValue (resource, header.resourceSize, lpSubBlock, value))
        return FALSE;

    UINT length = UINT (value.bytes);
    void* found = const_cast<uint8_t*> (resource) + value.offset;
    const bool isRoot = std::strspn (lpSubBlock, "\\") == std::strlen (lpSubBlock);
    if (isRoot)
    {
        VS_FIXEDFILEINFO fixed;
        if (value.bytes < sizeof (fixed))
            return FALSE;
        std::memcpy (&fixed, found, sizeof (fixed));
        if (fixed.dwSignature != VS_FFI_SIGNATURE)
            return FALSE;
        length = sizeof (fixed);
    }
    else if (value.text)
    {
        found = textCopy (block, header, value, length);
    }

    *lplpBuffer = found;
    if (puLen != nullptr)
        *puLen = length;
    return TRUE;
}
