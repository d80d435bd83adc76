#pragma once

// States and error IDs in hex, so that a failed comparison reads 0xe37, not 3639.

#include <juce_core/juce_core.h>

inline juce::String hexId (int id)
{
    return "0x" + juce::String::toHexString (id);
}
