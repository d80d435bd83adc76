#pragma once

// Paints real components into images, headless, for pixel checks, and saves an image
// as PNG to look at when a check fails.

#include <juce_gui_basics/juce_gui_basics.h>

// The component and its children as they would appear on screen, over transparent pixels.
inline juce::Image snapshotOf (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()),
                       juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

// Writes the image as a PNG file, replacing any earlier one; false when that fails.
inline bool savePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);

    if (! stream.openedOk())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, stream);
}
