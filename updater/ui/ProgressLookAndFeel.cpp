/*
 * Paints the progress bar in three layers. First the bar's background colour over the whole bar.
 * Then a grey top-to-bottom gradient over the done part, inset two pixels on each side. Last, any
 * given text in white, centred. doneLength turns the progress into the filled width.
 */
#include "ProgressLookAndFeel.h"

namespace
{
constexpr int barInset = 2;
const juce::Colour gradientTop (0xFFA7A7A7);
const juce::Colour gradientMiddle (0xFF646464);
const juce::Colour gradientBottom (0xFF6C6C6C);
constexpr float textHeightPerBarHeight = 0.8f;

juce::ColourGradient doneGradient (int height)
{
    // Both points share x, so the gradient runs vertically only.
    juce::ColourGradient gradient (gradientTop, (float) barInset, (float) barInset,
                                   gradientBottom, (float) barInset, (float) (height - 2 * barInset),
                                   false);
    gradient.addColour (0.0, gradientTop);
    gradient.addColour (0.5, gradientMiddle);
    gradient.addColour (1.0, gradientBottom);
    return gradient;
}

// The filled length, kept within 0 .. width - 4 (also for a bar narrower than its insets
// and for a value that is no number).
double doneLength (int width, double progress)
{
    const double fullLength = juce::jmax (0.0, (double) (width - 2 * barInset));
    const double length = fullLength * progress;

    // Example: width 104 and progress 0.5 give 100 × 0.5 = 50; progress 1.3 gives 130, cut to 100
    // below.
    if (! (length > 0.0))
        return 0.0;

    return juce::jmin (length, fullLength);
}
} // namespace

void ProgressLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar,
                                           int width, int height, double progress,
                                           const juce::String& textToShow)
{
    g.fillAll (bar.findColour (juce::ProgressBar::backgroundColourId));

    g.setGradientFill (doneGradient (height));
    g.fillRect (juce::Rectangle<float> ((float) barInset, (float) barInset,
                                        (float) doneLength (width, progress), (float) (height - 2 * barInset)));

    if (textToShow.isEmpty())
        return;

    g.setColour (juce::Colours::white);
    // The text scales with the bar: a 20-pixel bar gets a 16-pixel font.
    g.setFont ((float) height * textHeightPerBarHeight);
    g.drawText (textToShow, 0, 0, width, height, juce::Justification::centred, false);
}
