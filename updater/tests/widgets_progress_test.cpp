// The progress bar drawn by ProgressLookAndFeel, painted headless as the window shows
// it: 366 x 20 pixels.

#include "ProgressLookAndFeel.h"

#include "support/ComponentSnapshot.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
// Inner width is barWidth - 4 = 362, as the fill starts at x 2 and keeps 2 pixels at each side.
constexpr int barWidth = 366;
constexpr int barHeight = 20;
const juce::Colour barBackground (0xFF080808);
// A second background colour, used to see which pixels the background colour controls.
const juce::Colour sectionZeroBackground (0xFFFA32C8);

// Equal within the gradient table's rounding.
bool isNear (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    const auto close = [tolerance] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= tolerance; };
    return close (actual.getRed(), expected.getRed()) && close (actual.getGreen(), expected.getGreen())
        && close (actual.getBlue(), expected.getBlue()) && actual.getAlpha() == expected.getAlpha();
}

// Only exact white counts, so it picks up fully covered text pixels and not their blended edges.
int countWhitePixels (const juce::Image& image)
{
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt (x, y) == juce::Colours::white ? 1 : 0;

    return count;
}

// The bar as the window sets it up, showing `value`.
class Bar
{
public:
    // progress is declared before bar and so exists before the bar binds its reference to it; the
    // bar then reads the value through that reference.
    explicit Bar (double value) : progress (value), bar (progress)
    {
        bar.setLookAndFeel (&lookAndFeel);
        // The foreground colour is set as the window sets it, though the test below shows it
        // changes nothing.
        bar.setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xFF3D3D3D));
        bar.setColour (juce::ProgressBar::backgroundColourId, barBackground);
        bar.setSize (barWidth, barHeight);
    }

    // The bar is destroyed before lookAndFeel, as it is declared after it; it is detached here as
    // well.
    ~Bar() { bar.setLookAndFeel (nullptr); }

    // A visible bar polls its value every 30 ms; a value outside 0 .. 1 (which the
    // constructor would clamp) or below the shown one is taken at once.
    template <typename Condition>
    bool showValueThroughTimer (double value, Condition&& shown)
    {
        // Written through the bar's reference, so the new value bypasses the constructor's
        // clamping.
        progress = value;
        bar.setVisible (true);
        // shown receives a fresh snapshot each time, and the result is whether it ever held.
        return dispatchMessagesUntil ([this, &shown] { return shown (snapshot()); });
    }

    juce::Image snapshot() { return snapshotOf (bar); }

    double progress;
    ProgressLookAndFeel lookAndFeel;
    juce::ProgressBar bar;
};

class ProgressTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};
} // namespace

TEST_F (ProgressTest, HalfWayBarHasGradientOverTheLeftHalfAndWhitePercentage)
{
    // 362 * 0.5 = 181 filled columns, x 2 to 182.
    Bar bar (0.5);
    const auto image = bar.snapshot();

    // Filled rectangle (2, 2, 181, 16); the gradient runs from y 2 to y 16 and each row
    // takes its colour half a row further down, so the top row is a shade darker.
    EXPECT_TRUE (isNear (image.getPixelAt (50, 2), juce::Colour (0xFFA7A7A7), 5)) << "top row";
    EXPECT_TRUE (isNear (image.getPixelAt (50, 9), juce::Colour (0xFF646464))) << "middle row";
    EXPECT_TRUE (isNear (image.getPixelAt (50, 16), juce::Colour (0xFF6C6C6C))) << "gradient end";
    EXPECT_TRUE (isNear (image.getPixelAt (50, 17), juce::Colour (0xFF6C6C6C))) << "bottom row";
    EXPECT_TRUE (isNear (image.getPixelAt (2, 10), image.getPixelAt (150, 10))) << "vertical gradient";
    EXPECT_TRUE (isNear (image.getPixelAt (182, 3), image.getPixelAt (50, 3))) << "last filled column";
    EXPECT_GT (image.getPixelAt (50, 2).getBrightness(), image.getPixelAt (50, 5).getBrightness());
    EXPECT_LT (image.getPixelAt (50, 9).getBrightness(), image.getPixelAt (50, 5).getBrightness());
    EXPECT_LT (image.getPixelAt (50, 9).getBrightness(), image.getPixelAt (50, 14).getBrightness())
        << "lighter again towards the bottom";

    // The border rows 0, 1, 18 and 19, columns 0 and 1, and columns from 183 onwards keep the
    // background colour.
    for (const auto& outside : { juce::Point<int> (50, 0), juce::Point<int> (50, 1), juce::Point<int> (50, 18),
                                 juce::Point<int> (50, 19), juce::Point<int> (0, 10), juce::Point<int> (1, 10),
                                 juce::Point<int> (183, 3), juce::Point<int> (300, 10), juce::Point<int> (365, 10) })
        EXPECT_EQ (image.getPixelAt (outside.x, outside.y), barBackground) << outside.toString();

    // "50%", 16 pixels high, centred in the whole bar.
    int whiteLeft = barWidth, whiteRight = -1;

    // Finds the leftmost and rightmost white pixel across the whole bar.
    for (int y = 0; y < barHeight; ++y)
        for (int x = 0; x < barWidth; ++x)
            if (image.getPixelAt (x, y) == juce::Colours::white)
                whiteLeft = juce::jmin (whiteLeft, x), whiteRight = juce::jmax (whiteRight, x);

    ASSERT_GE (whiteRight, 0) << "white text";
    // Within 6 pixels of the bar's centre, 183.
    EXPECT_NEAR ((whiteLeft + whiteRight) / 2.0, barWidth / 2.0, 6.0);
}

struct ValueCase
{
    const char* name;
    double value;
    // 0 means nothing is filled; 362 fills the whole inner width.
    int filledColumns; // from x = 2
    bool text;
};

class ProgressValueTest : public ProgressTest, public ::testing::WithParamInterface<ValueCase>
{
};

TEST_P (ProgressValueTest, FillsItsShareOfTheInnerWidthAndShowsTextOnlyWithinZeroToOne)
{
    const auto& c = GetParam();
    const auto filledAsExpected = [&c] (const juce::Image& image)
    {
        // Row 3 lies inside the fill but above the percentage text, so text cannot be mistaken for
        // fill.
        const int row = 3; // above the text

        for (int x = 0; x < barWidth; ++x)
            if ((image.getPixelAt (x, row) != barBackground) != (x >= 2 && x < 2 + c.filledColumns))
                return false;

        return true;
    };

    // Starting at 0.5, every case reaches its value through the timer: 0 and -0.5 are below the
    // shown value, 1.5 lies outside 0 to 1.
    Bar bar (0.5);
    ASSERT_TRUE (bar.showValueThroughTimer (c.value, filledAsExpected));

    EXPECT_EQ (countWhitePixels (bar.snapshot()) > 0, c.text);
}

// -0.5 fills nothing and 1.5 fills the whole inner width, and neither shows text, while 0 and 1
// both do.
INSTANTIATE_TEST_SUITE_P (Values, ProgressValueTest,
                          ::testing::Values (ValueCase { "belowZero", -0.5, 0, false },
                                             ValueCase { "zero", 0.0, 0, true },
                                             ValueCase { "one", 1.0, barWidth - 4, true },
                                             ValueCase { "aboveOne", 1.5, barWidth - 4, false }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (ProgressTest, ForegroundColourHasNoEffectAndBackgroundOnlyChangesTheArea)
{
    Bar bar (0.5);
    const auto before = bar.snapshot();

    // The foreground colour has no effect: every pixel must stay as before.
    bar.bar.setColour (juce::ProgressBar::foregroundColourId, juce::Colours::red);
    const auto afterForeground = bar.snapshot();

    bar.bar.setColour (juce::ProgressBar::backgroundColourId, sectionZeroBackground);
    const auto afterBackground = bar.snapshot();

    for (int y = 0; y < barHeight; ++y)
    {
        for (int x = 0; x < barWidth; ++x)
        {
            const auto old = before.getPixelAt (x, y);
            EXPECT_EQ (afterForeground.getPixelAt (x, y), old);

            if (old == barBackground)
            {
                // Every pixel that showed the background now shows the new colour.
                EXPECT_EQ (afterBackground.getPixelAt (x, y), sectionZeroBackground);
            }
            else if (x >= 2 && x < 183 && y >= 2 && y < 18)
            {
                // Inside the fill rectangle, columns 2 to 182 and rows 2 to 17, the gradient and
                // the text must not change; ASSERT stops at the first mismatch.
                ASSERT_EQ (afterBackground.getPixelAt (x, y), old) << x << "," << y;
            }
        }
    }
}

TEST_F (ProgressTest, BarNarrowerThanItsInsetsDrawsOnlyTheBackground)
{
    ProgressLookAndFeel lookAndFeel;
    // The bar keeps a reference to its value, so the value needs storage of its own.
    double value = 1.0;
    juce::ProgressBar bar (value);
    bar.setColour (juce::ProgressBar::backgroundColourId, barBackground);

    juce::Image image (juce::Image::ARGB, 3, barHeight, true);
    juce::Graphics g (image);

    // At a width of 3 the inner width, 3 - 4, is negative, so neither a full value nor NaN may
    // draw any fill.
    for (const double progress : { 1.0, std::nan ("") })
    {
        // Called directly with empty text, so only the background can reach the image.
        lookAndFeel.drawProgressBar (g, bar, 3, barHeight, progress, {});

        for (int x = 0; x < 3; ++x)
            EXPECT_EQ (image.getPixelAt (x, 10), barBackground) << x;
    }
}
