#pragma once

#include <juce_core/juce_core.h>

// The int in UpdateSection::status: a SectionStatus, or the error ID of the last
// failed file check.
using SectionStatus = int;

inline constexpr SectionStatus sectionUnset     = 0;
inline constexpr SectionStatus sectionFileValid = 1;
inline constexpr SectionStatus sectionToWrite   = 2;
inline constexpr SectionStatus sectionSkip      = 3;

// One firmware section of the update file, as the transfer reads and sends it.
struct UpdateSection
{
    juce::File file;                 // the update file the section is read from
    juce::uint64 length = 0;         // bytes in the section
    juce::uint64 fileOffset = 0;     // offset of its first byte in the file
    juce::uint64 deviceAddress = 0;  // address of its first byte on the controller
    int status = sectionUnset;
    juce::uint8 sectionId = 0;       // target byte of every command about it
};
