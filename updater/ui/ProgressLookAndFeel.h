#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws the progress bar flat: the bar's background colour everywhere, a grey vertical
// gradient over the part that is done, and the percentage in white across the middle.
class ProgressLookAndFeel : public juce::LookAndFeel_V2
{
public:
    void drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                          double progress, const juce::String& textToShow) override;
};
