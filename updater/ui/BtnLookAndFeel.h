#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws the face of an AlineButton: a flat face in the button's colour with a bevel,
// light along the upper and left edges and dark along the lower and right edges,
// swapped while the button is down. Only corners between two free edges are rounded.
class BtnLookAndFeel : public juce::LookAndFeel_V2
{
public:
    void drawButtonBackground (juce::Graphics& g, juce::Button& button,
                               const juce::Colour& colour,
                               bool isMouseOverButton, bool isButtonDown) override;

private:
    static void drawBevelledShape (juce::Graphics& g, const juce::Colour& colour,
                                   float x, float y, float width, float height,
                                   bool connectedLeft, bool connectedRight,
                                   bool connectedTop, bool connectedBottom,
                                   bool isButtonDown);

    static void buildRoundedOutline (juce::Path& path, float x, float y, float width, float height,
                                     float cs, bool topLeft, bool topRight,
                                     bool bottomRight, bool bottomLeft);
    static void buildUpperLeftEdge (juce::Path& path, float x, float y, float width, float height,
                                    float cs, bool topLeft, bool topRight, bool bottomLeft);
    static void buildLowerRightEdge (juce::Path& path, float x, float y, float width, float height,
                                     float cs, bool topRight, bool bottomRight, bool bottomLeft);
};
