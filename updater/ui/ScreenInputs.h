#pragma once

#include <juce_core/juce_core.h>

#include "UpdateState.h"

// Everything a screen is built from, taken at the start of a refresh. A refresh whose
// inputs equal those of the screen on show (one asked for twice, or by a language
// choice that changed nothing) has nothing to change, and is skipped.
struct ScreenInputs
{
    bool taken = false;
    UpdateState state = stateInitial;
    int fileReady = 0;
    int currentSection = 0;
    bool firstSectionErased = false;
    int language = -1;
    juce::String deviceVersionText;
    juce::String fileVersionText;
    int width = 0;
    int height = 0;
    bool hasParent = false;

    bool operator== (const ScreenInputs& other) const
    {
        return taken && other.taken
            && state == other.state && fileReady == other.fileReady
            && currentSection == other.currentSection && firstSectionErased == other.firstSectionErased
            && language == other.language
            && deviceVersionText == other.deviceVersionText && fileVersionText == other.fileVersionText
            && width == other.width && height == other.height && hasParent == other.hasParent;
    }

    bool operator!= (const ScreenInputs& other) const { return ! operator== (other); }
};
