#pragma once

#include <juce_core/juce_core.h>

// The fixed layout of the 2 MiB firmware update file: no header, no magic number.
namespace UpdateFileFormat
{
    inline constexpr juce::int64 fileSize = 0x200000;

    inline constexpr int versionTextOffset = 0x1D0000;   // first four bytes of section 0xF7
    inline constexpr int versionTextLength = 4;
    inline constexpr int versionCodeOffset = 0x1DFFFC;   // last four bytes of section 0xF7, big-endian
    inline constexpr int crcOffset = 0x1FFFFE;           // CRC of all bytes before it, little-endian

    struct SectionLayout
    {
        juce::uint8 sectionId;
        juce::uint64 length;
        juce::uint64 fileOffset;
    };

    // The three sections in the order MainComponent::sections holds them; each is
    // written to the controller at the address equal to its file offset.
    inline constexpr SectionLayout sections[3] = {
        { 0xF1, 0x090000, 0x000000 },
        { 0xF2, 0x13E000, 0x090000 },
        { 0xF7, 0x010000, 0x1D0000 },
    };

    // The file's check value: returned by MainComponent::validateUpdateFile when
    // every check passes.
    inline constexpr int fileValid = 1;

    // fileReady once a valid file has been found and the sections filled.
    inline constexpr int fileReadyValue = 8;
}
