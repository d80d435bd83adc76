// Builds small PE images with a version resource for tests: a VS_VERSION_INFO tree and
// the headers, section and resource directory that lead to it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pe_test
{
using Bytes = std::vector<uint8_t>;

// Little-endian. The buffer grows with zeros when the write reaches past its end, so callers can
// write fields in any order.
inline void put16 (Bytes& bytes, size_t at, uint32_t value)
{
    if (bytes.size() < at + 2)
        bytes.resize (at + 2);
    bytes[at] = uint8_t (value);
    bytes[at + 1] = uint8_t (value >> 8);
}

// Low 16 bits first, as PE and version structures are little-endian.
inline void put32 (Bytes& bytes, size_t at, uint32_t value)
{
    put16 (bytes, at, value & 0xFFFF);
    put16 (bytes, at + 2, value >> 16);
}

inline void pad4 (Bytes& bytes)
{
    while (bytes.size() % 4 != 0)
        bytes.push_back (0);
}

// Each byte becomes one UTF-16 unit with a zero high byte, so only ASCII text comes out right. A
// terminating NUL unit is added.
inline void appendUtf16 (Bytes& bytes, const std::string& text)
{
    for (char c : text)
    {
        bytes.push_back (uint8_t (c));
        bytes.push_back (0);
    }
    bytes.push_back (0);
    bytes.push_back (0);
}

// One node: wLength, wValueLength, wType, key, value, children, 32-bit aligned.
inline Bytes node (const std::string& key, const Bytes& value, uint16_t valueLength, uint16_t type,
                   const std::vector<Bytes>& children = {})
{
    // The six header bytes are zero here and filled at the end, once the total length is known.
    Bytes bytes (6, 0);
    appendUtf16 (bytes, key);
    pad4 (bytes);
    bytes.insert (bytes.end(), value.begin(), value.end());
    for (const Bytes& child : children)
    {
        pad4 (bytes);
        bytes.insert (bytes.end(), child.begin(), child.end());
    }
    // wLength counts the whole node with its children, but not any padding a parent adds after it.
    put16 (bytes, 0, uint32_t (bytes.size()));
    put16 (bytes, 2, valueLength);
    put16 (bytes, 4, type);
    return bytes;
}

inline Bytes stringNode (const std::string& name, const std::string& text)
{
    Bytes value;
    appendUtf16 (value, text);
    // Type 1 marks text. The value length counts characters including the NUL: "1.0" gives 4.
    return node (name, value, uint16_t (text.size() + 1), 1);
}

inline Bytes fixedFileInfo (uint32_t productMs, uint32_t productLs)
{
    // 52 bytes is the size of VS_FIXEDFILEINFO. After the signature and structure version, the
    // file and product versions both get the same pair, so 0x00010002, 0x00030004 reads as
    // 1.2.3.4.
    Bytes info (52, 0);
    put32 (info, 0, 0xFEEF04BD);
    put32 (info, 4, 0x00010000);
    put32 (info, 8, productMs);
    put32 (info, 12, productLs);
    put32 (info, 16, productMs);
    put32 (info, 20, productLs);
    return info;
}

// A version resource with one string table per (language-codepage, strings) entry.
inline Bytes versionInfo (const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>& tables)
{
    std::vector<Bytes> tableNodes;
    for (const auto& [languageCodepage, strings] : tables)
    {
        std::vector<Bytes> stringNodes;
        for (const auto& [name, text] : strings)
            stringNodes.push_back (stringNode (name, text));
        tableNodes.push_back (node (languageCodepage, {}, 0, 1, stringNodes));
    }
    Bytes translation (4, 0);
    // The low word 0x0409 is the language and the high word 0x04B0 the code page, matching the
    // default "040904B0" table key.
    put32 (translation, 0, 0x04B00409);
    const Bytes varFileInfo = node ("VarFileInfo", {}, 0, 1, { node ("Translation", translation, 4, 0) });
    return node ("VS_VERSION_INFO", fixedFileInfo (0x00010002, 0x00030004), 52, 0,
                 { node ("StringFileInfo", {}, 0, 1, tableNodes), varFileInfo });
}

inline Bytes versionInfoWithProductVersion (const std::string& version, const std::string& languageCodepage = "040904B0")
{
    return versionInfo ({ { languageCodepage, { { "CompanyName", "Test" }, { "ProductVersion", version } } } });
}

enum class PeFormat { pe32, pe32Plus };

// A PE image whose one section ".rsrc" holds the resource directory
// type 16 -> id 1 -> language 0x409 -> resource, or no resource at all when empty.
inline Bytes peImage (const Bytes& resource, uint32_t resourceType = 16, PeFormat format = PeFormat::pe32)
{
    const bool plus = format == PeFormat::pe32Plus;
    // The PE signature sits at 0x40. The optional header follows the 4-byte signature and the
    // 20-byte file header, and is 224 bytes for PE32 or 240 for PE32+.
    const uint32_t peOffset = 0x40, optionalHeader = peOffset + 24, optionalSize = plus ? 240 : 224;
    // The data directories start 96 or 112 bytes into the optional header. NumberOfRvaAndSizes is
    // the dword just before them.
    const uint32_t directories = optionalHeader + (plus ? 112 : 96);
    const uint32_t sectionTable = optionalHeader + optionalSize, rawOffset = 0x200, sectionRva = 0x1000;

    Bytes section;
    if (! resource.empty())
    {
        // Three directories of one entry each, the data entry, then the data.
        for (uint32_t level = 0; level < 3; ++level)
        {
            const size_t at = section.size();
            section.resize (at + 24, 0);
            put16 (section, at + 14, 1);
            // Each directory is a 16-byte header plus one 8-byte entry, 24 bytes in all. The count
            // at offset 14 is NumberOfIdEntries. The levels sit at 0, 24 and 48, and the data
            // entry at 72.
            const uint32_t id = level == 0 ? resourceType : level == 1 ? 1 : 0x409;
            put32 (section, at + 16, id);
            // At levels 0 and 1 the high bit marks an offset to a subdirectory. Level 2 points at
            // the data entry instead. All offsets are from the start of the section.
            put32 (section, at + 20, level < 2 ? (0x80000000u | uint32_t (at + 24)) : uint32_t (at + 24));
        }
        const size_t dataEntry = section.size();
        section.resize (dataEntry + 16, 0);
        // The data entry holds an RVA, not an offset: the data at section offset 88 gets 0x1000 +
        // 88.
        put32 (section, dataEntry, sectionRva + uint32_t (dataEntry + 16));
        put32 (section, dataEntry + 4, uint32_t (resource.size()));
        section.insert (section.end(), resource.begin(), resource.end());
    }
    pad4 (section);

    Bytes image (rawOffset, 0);
    put16 (image, 0, 0x5A4D);
    put32 (image, 0x3C, peOffset);
    put32 (image, peOffset, 0x00004550);
    put16 (image, peOffset + 4, plus ? 0x8664 : 0x14C);
    put16 (image, peOffset + 6, 1);
    put16 (image, peOffset + 20, optionalSize);
    put16 (image, optionalHeader, plus ? 0x20B : 0x10B);
    put32 (image, directories - 4, 16);
    // The resource table is data directory 2, 16 bytes in. Its RVA stays 0 when there is no
    // resource, although the size is still set.
    put32 (image, directories + 16, resource.empty() ? 0 : sectionRva);
    put32 (image, directories + 20, uint32_t (section.size()));
    const char name[8] = { '.', 'r', 's', 'r', 'c', 0, 0, 0 };
    for (int i = 0; i < 8; ++i)
        image[sectionTable + i] = uint8_t (name[i]);
    put32 (image, sectionTable + 8, uint32_t (section.size()));
    put32 (image, sectionTable + 12, sectionRva);
    put32 (image, sectionTable + 16, uint32_t (section.size()));
    // The section's raw data starts at 0x200, right where the zeroed header block of the image
    // ends.
    put32 (image, sectionTable + 20, rawOffset);
    image.insert (image.end(), section.begin(), section.end());
    return image;
}
} // namespace pe_test
