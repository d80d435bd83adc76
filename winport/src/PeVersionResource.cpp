/*
 * Finds a PE image's version resource and copies out its bytes. readVersionResource reads the
 * whole file into memory, and findVersionResource hands it to PeImage. PeImage reads the headers
 * and section table, walks the resource tree from type to name to language down to a data entry,
 * and maps that data's RVA to a file offset. Every read goes through ImageReader's bounds checks,
 * so a truncated or malformed image gives false rather than a read past the end. parseHeaders must
 * run first, because it fills resourceRva and sections, which the other methods use.
 */
#include "PeVersionResource.h"

#include <fstream>
#include <iterator>

namespace winport
{
namespace
{
constexpr uint32_t resourceTypeVersion = 16;
constexpr uint32_t versionInfoId = 1;
// Set in a directory entry's offset when it leads to a subdirectory rather than to a data entry.
constexpr uint32_t highBit = 0x80000000u;
constexpr uint64_t largestImage = 256u * 1024u * 1024u;

class ImageReader
{
public:
    explicit ImageReader (const std::vector<uint8_t>& imageToRead) : image (imageToRead) {}

    bool contains (uint64_t offset, uint64_t size) const
    {
        // Subtracts only after checking offset, so offset + size is never computed and cannot
        // overflow: with 10 bytes, offset 8 and size 2 pass, size 3 fails.
        return offset <= image.size() && size <= image.size() - offset;
    }

    bool read16 (uint64_t offset, uint32_t& value) const
    {
        if (! contains (offset, 2))
            return false;
        value = image[offset] | (uint32_t (image[offset + 1]) << 8);
        return true;
    }

    bool read32 (uint64_t offset, uint32_t& value) const
    {
        uint32_t low, high;
        if (! read16 (offset, low) || ! read16 (offset + 2, high))
            return false;
        value = low | (high << 16);
        return true;
    }

    // Only a reference: the vector must outlive the reader and any PeImage built on it.
    const std::vector<uint8_t>& image;
};

struct Section
{
    uint32_t virtualAddress;
    uint32_t rawSize;
    uint32_t rawOffset;
};

class PeImage
{
public:
    explicit PeImage (const std::vector<uint8_t>& image) : reader (image) {}

    // Reads the headers and the section table; false for anything that is not a PE image.
    bool parseHeaders()
    {
        uint32_t signature, peOffset, sectionCount, optionalSize, magic;
        // Checks the DOS header's signature, then reads the 32-bit offset of the PE signature
        // stored at 0x3C.
        if (! reader.read16 (0, signature) || signature != 0x5A4D || ! reader.read32 (0x3C, peOffset))
            return false;
        if (! reader.read32 (peOffset, signature) || signature != 0x00004550)
            return false;

        // The file header follows the 4-byte signature, and the optional header follows the
        // 20-byte file header.
        const uint64_t fileHeader = uint64_t (peOffset) + 4;
        const uint64_t optionalHeader = fileHeader + 20;
        if (! reader.read16 (fileHeader + 2, sectionCount) || ! reader.read16 (fileHeader + 16, optionalSize)
            || ! reader.read16 (optionalHeader, magic))
            return false;

        // The data-directory count sits at 92 in a PE32 optional header (magic 0x10B) and at 108
        // in PE32+ (0x20B); any other magic is refused.
        const uint64_t directoryCountAt = magic == 0x10B ? 92 : magic == 0x20B ? 108 : 0;
        if (directoryCountAt == 0)
            return false;

        // The resource directory is data directory 2, after the 4-byte count and two 8-byte
        // entries: for PE32, 92 + 4 + 16 = 112.
        const uint64_t resourceDirectoryAt = directoryCountAt + 4 + 2 * 8;
        uint32_t directoryCount;
        if (! reader.read32 (optionalHeader + directoryCountAt, directoryCount) || directoryCount < 3
            || resourceDirectoryAt + 8 > optionalSize
            || ! reader.read32 (optionalHeader + resourceDirectoryAt, resourceRva))
            return false;

        // The section table starts right after the optional header, whose size comes from the file
        // header.
        return readSections (optionalHeader + optionalSize, sectionCount);
    }

    // File offset of size bytes at rva, when one section's raw data holds them all.
    bool fileOffset (uint64_t rva, uint64_t size, uint64_t& offset) const
    {
        for (const Section& section : sections)
        {
            // Compares differences instead of sums, so nothing overflows. Example: a section at
            // 0x1000 with 0x200 raw bytes at 0x400 maps rva 0x1100, size 0x80, to offset 0x500.
            // The first section that fits wins.
            if (rva >= section.virtualAddress && rva - section.virtualAddress <= section.rawSize
                && size <= section.rawSize - (rva - section.virtualAddress))
            {
                offset = section.rawOffset + (rva - section.virtualAddress);
                return reader.contains (offset, size);
            }
        }
        return false;
    }

    bool read32AtRva (uint64_t rva, uint32_t& value) const
    {
        uint64_t offset;
        return fileOffset (rva, 4, offset) && reader.read32 (offset, value);
    }

    // The version resource's data entry: type 16, name 1 (else the first name), first
    // language.
    bool findVersionEntry (uint32_t& dataRva, uint32_t& dataSize) const
    {
        uint32_t names, languages, entry;
        if (resourceRva == 0 || ! findSubdirectory (0, resourceTypeVersion, false, names)
            || ! findSubdirectory (names, versionInfoId, true, languages)
            || ! directoryEntry (languages, 0, entry))
            return false;
        uint32_t target;
        // The entry's second word points to a data entry; a set high bit means another directory,
        // which is refused here.
        if (! read32AtRva (uint64_t (resourceRva) + entry + 4, target) || (target & highBit) != 0)
            return false;
        // A data entry holds the data's RVA, then its size.
        return read32AtRva (uint64_t (resourceRva) + target, dataRva)
            && read32AtRva (uint64_t (resourceRva) + target + 4, dataSize);
    }

private:
    bool readSections (uint64_t table, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            // Section headers are 40 bytes each, with the virtual address at 12, the raw size at
            // 16 and the raw offset at 20.
            const uint64_t at = table + uint64_t (i) * 40;
            Section section;
            if (! reader.read32 (at + 12, section.virtualAddress) || ! reader.read32 (at + 16, section.rawSize)
                || ! reader.read32 (at + 20, section.rawOffset))
                return false;
            sections.push_back (section);
        }
        return true;
    }

    // Offset (from the resource directory's start) of entry index of a directory.
    bool directoryEntry (uint32_t directory, uint32_t index, uint32_t& entry) const
    {
        uint32_t counts;
        if (! read32AtRva (uint64_t (resourceRva) + directory + 12, counts))
            return false;
        // Named entries (low 16 bits) and id entries (high 16 bits) together. The entries follow
        // the 16-byte directory header, 8 bytes each.
        const uint32_t total = (counts & 0xFFFF) + (counts >> 16);
        if (index >= total)
            return false;
        entry = directory + 16 + index * 8;
        return true;
    }

    // The subdirectory that an entry with id leads to; with orFirst, the first entry's
    // when no entry has that id.
    bool findSubdirectory (uint32_t directory, uint32_t id, bool orFirst, uint32_t& subdirectory) const
    {
        uint32_t chosen = 0, entry, name;
        bool found = false;
        for (uint32_t index = 0; directoryEntry (directory, index, entry); ++index)
        {
            if (! read32AtRva (uint64_t (resourceRva) + entry, name))
                return false;
            // With orFirst, entry 0 is kept as a fallback, but the scan goes on in case a later
            // entry matches the id.
            if (name == id || (orFirst && index == 0))
            {
                chosen = entry;
                found = true;
                if (name == id)
                    break;
            }
        }
        uint32_t target;
        // The chosen entry must lead to a subdirectory, whose offset is the remaining bits.
        if (! found || ! read32AtRva (uint64_t (resourceRva) + chosen + 4, target) || (target & highBit) == 0)
            return false;
        subdirectory = target & ~highBit;
        return true;
    }

    ImageReader reader;
    uint32_t resourceRva = 0;
    std::vector<Section> sections;
};
} // namespace

bool findVersionResource (const std::vector<uint8_t>& image, std::vector<uint8_t>& resource)
{
    PeImage pe (image);
    uint32_t dataRva, dataSize;
    uint64_t offset;
    if (! pe.parseHeaders() || ! pe.findVersionEntry (dataRva, dataSize) || ! pe.fileOffset (dataRva, dataSize, offset))
        return false;

    // fileOffset has already checked that offset + dataSize lies within the image.
    resource.assign (image.begin() + static_cast<std::ptrdiff_t> (offset),
                     image.begin() + static_cast<std::ptrdiff_t> (offset + dataSize));
    return true;
}

bool readVersionResource (const std::string& hostPath, std::vector<uint8_t>& resource)
{
    std::ifstream file (hostPath, std::ios::binary | std::ios::ate);
    if (! file)
        return false;
    // Opened at the end, so tellg gives the size; an empty file or a failed tellg (-1) is refused.
    const std::streamoff size = file.tellg();
    if (size <= 0 || uint64_t (size) > largestImage)
        return false;

    std::vector<uint8_t> image (static_cast<size_t> (size));
    file.seekg (0);
    if (! file.read (reinterpret_cast<char*> (image.data()), size))
        return false;
    return findVersionResource (image, resource);
}
} // namespace winport
