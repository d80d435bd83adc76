#pragma once

// How heavily text is drawn: the number of its dark pixels. A bold face draws strokes
// about twice as wide as the regular one, so it has markedly more of them.

#include <juce_graphics/juce_graphics.h>

// Pixels in the area that are more dark ink than background, over a transparent or a
// light background alike.
inline int darkPixelCount (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);

            if (pixel.getFloatAlpha() * (1.0f - pixel.getBrightness()) > 0.5f)
                ++count;
        }

    return count;
}

// Bold text has markedly more dark pixels than the same text in the plain font (half as
// many again, a third more at least, with the faces installed here); the same weight
// drawn twice, even over another background, differs by less than a tenth.
inline bool looksBolder (int darkPixels, int plainDarkPixels)
{
    return darkPixels * 5 > plainDarkPixels * 6;
}
