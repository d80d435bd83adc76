// The push button painted headless into images: its bevel, corners, label and the
// Return-key press and release.

#include "AlineButton.h"
#include "BtnLookAndFeel.h"

#include "support/ComponentSnapshot.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Both colour ids of every button set up like the window get this grey, and the face tests compare
// pixels to it exactly, so the face must be filled with it unblended, pressed or not.
const juce::Colour windowGrey (0xFFEAEAEA);
// The label colour the tests look for: the pressed-label test needs at least one pixel of exactly
// this value, and the label-height test draws its hand-made reference text in it.
const juce::Colour labelColour (0xFF101010);
// All four connected flags together; a newly built button must report exactly this, and the "all"
// corner case expects four square corners from it.
constexpr int allEdges = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                       | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom;

// The button as the main window sets it up: grey face, bold label.
void setUpLikeTheWindow (AlineButton& button, int width, int height, const juce::String& label)
{
    // Giving the on colour the same grey keeps the face unchanged while pressed, which the bevel
    // test checks at the centre pixel in both states.
    button.setColour (juce::TextButton::buttonColourId, windowGrey);
    button.setColour (juce::TextButton::buttonOnColourId, windowGrey);
    button.setFontStyle (juce::Font::bold);
    button.setButtonText (label);
    button.setSize (width, height);
}

// Equal within rounding of the edge rasteriser's coverage.
bool isNear (juce::Colour actual, juce::Colour expected)
{
    // Allows 8 steps of 255 per channel, so an anti-aliased edge pixel of 250, 250, 250 still
    // counts as white.
    const auto close = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= 8; };
    return close (actual.getRed(), expected.getRed()) && close (actual.getGreen(), expected.getGreen())
        && close (actual.getBlue(), expected.getBlue()) && close (actual.getAlpha(), expected.getAlpha());
}

bool isOpaque (const juce::Image& image, int x, int y)
{
    // A square corner may be only partly covered after anti-aliasing, so an alpha of 200 or more
    // counts as covered.
    return image.getPixelAt (x, y).getAlpha() >= 200;
}

bool isEmpty (const juce::Image& image, int x, int y)
{
    // A rounded corner must leave the corner pixel untouched, so only an alpha of exactly zero
    // counts as empty.
    return image.getPixelAt (x, y).getAlpha() == 0;
}

bool sameImages (const juce::Image& a, const juce::Image& b)
{
    // Images of different sizes are never equal; equal sizes are compared pixel by pixel with no
    // tolerance.
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

// The box around the label's dark pixels, inside the bevel.
juce::Rectangle<int> labelBox (const juce::Image& image)
{
    // Stays empty when no pixel is darker than half brightness, which the tests read as no label
    // drawn; the first dark pixel seeds a 1 x 1 box and later ones widen it.
    juce::Rectangle<int> box;

    // Skipping two pixels on each side keeps the black bevel stroke, which reaches 1.35 pixels in,
    // out of the box.
    for (int y = 2; y < image.getHeight() - 2; ++y)
        for (int x = 2; x < image.getWidth() - 2; ++x)
            if (image.getPixelAt (x, y).getBrightness() < 0.5f)
                box = box.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                    : box.getUnion ({ x, y, 1, 1 });

    return box;
}

class ButtonTest : public ::testing::Test
{
protected:
    // Keeps JUCE's GUI side initialised for the whole test, so buttons, fonts and images can be
    // made without a window.
    juce::ScopedJuceInitialiser_GUI gui;
};

// A button whose view of the Return key the test sets, as the keyboard would.
class KeyboardButton : public AlineButton
{
public:
    using AlineButton::AlineButton;

    // The key state the overridden query reports; pressReturn sets it before announcing the key
    // change and releaseReturn clears it before announcing the release.
    bool returnHeld = false;

protected:
    // Replaces the button's own check of the keyboard, so the test decides whether Return is down.
    bool isReturnKeyHeld() const override { return returnHeld; }
};

class ClickCounter : public juce::Button::Listener
{
public:
    // Counts every click callback, so a repeated or doubled click shows up as a count above one.
    void buttonClicked (juce::Button*) override { ++clicks; }

    int clicks = 0;
};
} // namespace

TEST_F (ButtonTest, ConstructorGivesWhiteFaceAllEdgesConnectedAndNameAsLabel)
{
    AlineButton button ("OK");

    EXPECT_EQ (button.getButtonText(), "OK");
    EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), juce::Colours::white);
    EXPECT_EQ (button.findColour (juce::TextButton::buttonOnColourId), juce::Colours::white);
    EXPECT_EQ (button.getConnectedEdgeFlags(), allEdges);
    // The cast succeeds only when the installed look and feel is a BtnLookAndFeel or derives from
    // it.
    EXPECT_NE (dynamic_cast<BtnLookAndFeel*> (&button.getLookAndFeel()), nullptr);
}

//==============================================================================
struct BevelCase
{
    const char* name;
    bool down;
    // The stroke colours expected on the top and left edges and on the bottom and right edges.
    juce::Colour upperLeft, lowerRight;
};

class BevelTest : public ButtonTest, public ::testing::WithParamInterface<BevelCase>
{
};

TEST_P (BevelTest, StrokesLightUpperLeftAndDarkLowerRightSwappedWhilePressed)
{
    const auto& c = GetParam();
    AlineButton button ("OK");
    setUpLikeTheWindow (button, 100, 20, {});
    // Setting the state directly paints the pressed look without any mouse or key event.
    button.setState (c.down ? juce::Button::buttonDown : juce::Button::buttonNormal);

    const auto image = snapshotOf (button);

    // Each edge is sampled at its middle, away from the corners, on the 100 x 20 button.
    EXPECT_TRUE (isNear (image.getPixelAt (0, 10), c.upperLeft)) << "left edge";
    EXPECT_TRUE (isNear (image.getPixelAt (50, 0), c.upperLeft)) << "top edge";
    EXPECT_TRUE (isNear (image.getPixelAt (99, 10), c.lowerRight)) << "right edge";
    EXPECT_TRUE (isNear (image.getPixelAt (50, 19), c.lowerRight)) << "bottom edge";
    EXPECT_EQ (image.getPixelAt (50, 10), windowGrey) << "the face keeps its colour";
    EXPECT_EQ (image.getPixelAt (2, 10), windowGrey) << "the stroke reaches 1.35 pixels in";
}

// Up draws white at the upper left and black at the lower right; down swaps the two.
INSTANTIATE_TEST_SUITE_P (States, BevelTest,
                          ::testing::Values (BevelCase { "up", false, juce::Colours::white, juce::Colours::black },
                                             BevelCase { "down", true, juce::Colours::black, juce::Colours::white }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct CornerCase
{
    const char* name;
    int connectedEdges;
    // True expects that corner's pixel covered (square), false expects it empty (rounded).
    bool squareTopLeft, squareTopRight, squareBottomLeft, squareBottomRight;
};

class CornerTest : public ButtonTest, public ::testing::WithParamInterface<CornerCase>
{
};

// A square corner covers the button's corner pixel; a rounded one leaves it empty.
TEST_P (CornerTest, CornersAreRoundedOnlyBetweenTwoFreeEdges)
{
    const auto& c = GetParam();
    AlineButton button ("OK");
    setUpLikeTheWindow (button, 100, 20, {});
    button.setConnectedEdges (c.connectedEdges);

    const auto image = snapshotOf (button);

    const auto check = [&image] (bool square, int x, int y)
    {
        return square ? isOpaque (image, x, y) : isEmpty (image, x, y);
    };
    EXPECT_TRUE (check (c.squareTopLeft, 0, 0)) << "top-left";
    EXPECT_TRUE (check (c.squareTopRight, 99, 0)) << "top-right";
    EXPECT_TRUE (check (c.squareBottomLeft, 0, 19)) << "bottom-left";
    EXPECT_TRUE (check (c.squareBottomRight, 99, 19)) << "bottom-right";
}

// A corner is square when either edge meeting there is connected: "left" squares top-left and
// bottom-left, "top" squares top-left and top-right, and "none" rounds all four.
INSTANTIATE_TEST_SUITE_P (Edges, CornerTest,
                          ::testing::Values (CornerCase { "all", allEdges, true, true, true, true },
                                             CornerCase { "none", 0, false, false, false, false },
                                             CornerCase { "left", juce::Button::ConnectedOnLeft, true, false, true, false },
                                             CornerCase { "right", juce::Button::ConnectedOnRight, false, true, false, true },
                                             CornerCase { "top", juce::Button::ConnectedOnTop, true, true, false, false },
                                             CornerCase { "bottom", juce::Button::ConnectedOnBottom, false, false, true, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (ButtonTest, FreeButtonHasSemicircularEndsInsetByOneAndAQuarter)
{
    AlineButton button ("OK");
    setUpLikeTheWindow (button, 100, 20, {});
    // With no edge connected every corner is free, giving the rounded ends.
    button.setConnectedEdges (0);

    const auto image = snapshotOf (button);

    // Face 97.5 x 17.5 from (1.25, 1.25); the ends are half circles of radius 8.75
    // around (10, 10) and (90, 10), stroked 2.5 wide on that outline.
    EXPECT_TRUE (isNear (image.getPixelAt (0, 10), juce::Colours::white)) << "leftmost point of the left end";
    EXPECT_TRUE (isNear (image.getPixelAt (99, 10), juce::Colours::black)) << "rightmost point of the right end";
    EXPECT_TRUE (isNear (image.getPixelAt (50, 0), juce::Colours::white));
    EXPECT_TRUE (isNear (image.getPixelAt (50, 19), juce::Colours::black));
    // (1, 1) lies about 12.7 pixels from the arc centre (10, 10), beyond the stroke's outer reach
    // of 8.75 + 1.25 = 10, so nothing is painted there.
    EXPECT_TRUE (isEmpty (image, 1, 1)) << "outside the left arc";
    // (98, 18) lies about 11.3 pixels from (90, 10), again beyond 10.
    EXPECT_TRUE (isEmpty (image, 98, 18)) << "outside the right arc";
    // The centre of the left end lies deep inside the face, clear of the stroke.
    EXPECT_EQ (image.getPixelAt (10, 10), windowGrey);
}

TEST_F (ButtonTest, FaceOfTwoAndAHalfPixelsOrLessIsNotDrawn)
{
    AlineButton connected ("OK");
    setUpLikeTheWindow (connected, 2, 20, {}); // face 1.8 wide
    AlineButton free ("OK");
    setUpLikeTheWindow (free, 20, 5, {}); // face 2.5 high
    free.setConnectedEdges (0);
    AlineButton smallest ("OK");
    setUpLikeTheWindow (smallest, 3, 3, {}); // face 2.8 x 2.8

    EXPECT_TRUE (labelBox (snapshotOf (connected)).isEmpty());
    // A 1.8-wide face is under the limit, so even the bevel is missing: the left edge pixel stays
    // transparent.
    EXPECT_TRUE (snapshotOf (connected).getPixelAt (0, 10).isTransparent());
    // The free 5-high button's face is exactly 2.5 high, so at the limit nothing is painted at its
    // middle either.
    EXPECT_TRUE (snapshotOf (free).getPixelAt (10, 2).isTransparent());
    // A 2.8 x 2.8 face is just over the limit, so its centre pixel is painted.
    EXPECT_FALSE (snapshotOf (smallest).getPixelAt (1, 1).isTransparent());
}

TEST_F (ButtonTest, HoveringChangesNothing)
{
    AlineButton button ("OK");
    setUpLikeTheWindow (button, 100, 20, "OK");

    const auto normal = snapshotOf (button);
    button.setState (juce::Button::buttonOver);

    // Any hover tint would change at least one pixel and fail the exact comparison.
    EXPECT_TRUE (sameImages (normal, snapshotOf (button)));
}

//==============================================================================
TEST_F (ButtonTest, LabelIsDrawnInItsColourAndMovesOnePixelWhilePressed)
{
    AlineButton button ("OK");
    setUpLikeTheWindow (button, 100, 20, "OK");

    const auto up = snapshotOf (button);
    button.setState (juce::Button::buttonDown);
    const auto down = snapshotOf (button);

    const auto upBox = labelBox (up);
    ASSERT_FALSE (upBox.isEmpty());
    // While pressed, the whole label sits one pixel right and one pixel down.
    EXPECT_EQ (labelBox (down), upBox.translated (1, 1));

    bool hasLabelColour = false;

    for (int y = upBox.getY(); y < upBox.getBottom(); ++y)
        for (int x = upBox.getX(); x < upBox.getRight(); ++x)
            hasLabelColour = hasLabelColour || up.getPixelAt (x, y) == labelColour;

    EXPECT_TRUE (hasLabelColour);
}

struct LabelHeightCase
{
    int buttonHeight;
    float fontHeight;
};

class LabelHeightTest : public ButtonTest, public ::testing::WithParamInterface<LabelHeightCase>
{
};

// The label equals text drawn by hand with the expected font in the label area.
TEST_P (LabelHeightTest, LabelFontIsThirteenOrFourFifthsOfTheHeight)
{
    const auto& c = GetParam();
    AlineButton button ("OK");
    setUpLikeTheWindow (button, 100, c.buttonHeight, {});
    // Fixing the typeface lets the hand-drawn reference use the same font as the button.
    button.setFontName ("DejaVu Sans");

    // Taken while the label is still empty, so it holds only bevel and face; the expected text is
    // then drawn over it.
    auto expected = snapshotOf (button);
    {
        juce::Graphics g (expected);
        g.setFont (juce::Font ("DejaVu Sans", c.fontHeight, juce::Font::bold));
        g.setColour (labelColour);
        // The label area is inset 4 pixels on every side, on one line, with the text squeezed to
        // no less than 0.7 of its width.
        g.drawFittedText ("Start", 4, 4, 100 - 8, c.buttonHeight - 8, juce::Justification::centred, 1, 0.7f);
    }

    button.setText ("Start");

    EXPECT_TRUE (sameImages (snapshotOf (button), expected));
}

// Four fifths of the height capped at 13: 20 gives 16 and 17 gives 13.6, both capped to 13, while
// 15 gives 12.
INSTANTIATE_TEST_SUITE_P (Heights, LabelHeightTest,
                          ::testing::Values (LabelHeightCase { 20, 13.0f },
                                             LabelHeightCase { 17, 13.0f },
                                             LabelHeightCase { 15, 12.0f }),
                          [] (const auto& info) { return std::to_string (info.param.buttonHeight); });

TEST_F (ButtonTest, SetTextChangesOnlyADifferentLabel)
{
    AlineButton button ("OK");
    setUpLikeTheWindow (button, 100, 20, "OK");

    // Passing the label it already has leaves the text as it is.
    button.setText ("OK");
    EXPECT_EQ (button.getButtonText(), "OK");

    button.setText ("Start");
    EXPECT_EQ (button.getButtonText(), "Start");
}

//==============================================================================
class ReturnKeyTest : public ButtonTest
{
protected:
    // Every test in this fixture starts with the window's set-up and the counter listening; the
    // destructor removes the counter before the button goes.
    ReturnKeyTest()
    {
        setUpLikeTheWindow (button, 100, 20, "OK");
        button.addListener (&counter);
    }

    ~ReturnKeyTest() override { button.removeListener (&counter); }

    // The framework tells the focused component that a key went down, then offers it.
    bool pressReturn (juce::ModifierKeys modifiers = {})
    {
        // The held flag is set first so the button already sees Return down when told that the key
        // state changed.
        button.returnHeld = true;
        asComponent().keyStateChanged (true);
        // The result says whether the button took the key: plain Return is taken, Return with
        // shift, ctrl or alt is not.
        return button.keyPressed (juce::KeyPress (juce::KeyPress::returnKey, modifiers, 0));
    }

    void releaseReturn()
    {
        button.returnHeld = false;
        // A release only changes the key state; no key press is offered.
        asComponent().keyStateChanged (false);
    }

    // Paints the button and delivers whatever that posted.
    juce::Image paintAndDeliver()
    {
        auto image = snapshotOf (button);
        // Fails the test if the queued messages could not be delivered.
        EXPECT_TRUE (dispatchQueuedMessages());
        return image;
    }

    // Key state changes reach a component through its public Component interface.
    juce::Component& asComponent() { return button; }

    static bool showsPressed (const juce::Image& image)
    {
        // A black left edge means the upper-left stroke is in its pressed colour.
        return isNear (image.getPixelAt (0, 10), juce::Colours::black);
    }

    // A delivered click shows the button down for a moment, as for a mouse click.
    bool clickFlashEnds()
    {
        // Paints first, since the click flash only moves on when the button is painted; the pump
        // then runs until the button is back to normal and returns false if it never gets there.
        snapshotOf (button);
        return dispatchMessagesUntil ([this] { return button.getState() == juce::Button::buttonNormal; });
    }

    KeyboardButton button { "OK" };
    ClickCounter counter;
};

TEST_F (ReturnKeyTest, ShowsPressedWhileHeldAndClicksOnceAfterRelease)
{
    EXPECT_TRUE (pressReturn());
    // Painted twice to show the pressed look holds for as long as the key does.
    EXPECT_TRUE (showsPressed (paintAndDeliver()));
    EXPECT_TRUE (showsPressed (paintAndDeliver()));
    EXPECT_EQ (counter.clicks, 0) << "no click while Return is held";

    releaseReturn();
    EXPECT_TRUE (dispatchQueuedMessages());
    EXPECT_EQ (counter.clicks, 0) << "the click waits for the next paint";

    // The paint after the release is what delivers the click.
    paintAndDeliver();
    EXPECT_EQ (counter.clicks, 1);

    ASSERT_TRUE (clickFlashEnds());
    EXPECT_FALSE (showsPressed (paintAndDeliver()));
    EXPECT_EQ (counter.clicks, 1) << "exactly one click";
}

TEST_F (ReturnKeyTest, KeyRepeatWhileHeldStillGivesOneClick)
{
    EXPECT_TRUE (pressReturn());
    paintAndDeliver();
    // Auto-repeat presses while held are still taken, but add no click of their own.
    EXPECT_TRUE (pressReturn());
    EXPECT_TRUE (pressReturn());
    paintAndDeliver();

    releaseReturn();
    paintAndDeliver();
    paintAndDeliver();

    EXPECT_EQ (counter.clicks, 1);
}

TEST_F (ReturnKeyTest, OtherKeysAreNotUsed)
{
    button.returnHeld = false;
    // Returning false leaves these keys for other components, and no pressed look or click
    // follows.
    EXPECT_FALSE (button.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (button.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (showsPressed (paintAndDeliver()));
    EXPECT_EQ (counter.clicks, 0);
}

struct ModifierCase
{
    const char* name;
    // Raw modifier flags, turned into ModifierKeys by the test.
    int modifiers;
};

class ReturnWithModifierTest : public ReturnKeyTest, public ::testing::WithParamInterface<ModifierCase>
{
};

TEST_P (ReturnWithModifierTest, IsIgnored)
{
    // Return with one of these modifiers is refused at once, so no pressed look appears before or
    // after the release.
    EXPECT_FALSE (pressReturn (juce::ModifierKeys (GetParam().modifiers)));
    EXPECT_FALSE (showsPressed (paintAndDeliver()));

    releaseReturn();
    EXPECT_FALSE (showsPressed (paintAndDeliver()));
    paintAndDeliver();

    EXPECT_EQ (counter.clicks, 0);
}

// Shift, ctrl, alt and ctrl with shift each stop the press.
INSTANTIATE_TEST_SUITE_P (Modifiers, ReturnWithModifierTest,
                          ::testing::Values (ModifierCase { "shift", juce::ModifierKeys::shiftModifier },
                                             ModifierCase { "ctrl", juce::ModifierKeys::ctrlModifier },
                                             ModifierCase { "alt", juce::ModifierKeys::altModifier },
                                             ModifierCase { "ctrlShift", juce::ModifierKeys::ctrlModifier
                                                                             | juce::ModifierKeys::shiftModifier }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (ReturnKeyTest, ReturnWithAMouseButtonHeldStillPresses)
{
    // Only shift, ctrl and alt hold the key back.
    EXPECT_TRUE (pressReturn (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    releaseReturn();
    paintAndDeliver();
    // The mouse-button flag does not count as a modifier key, so the press and release give one
    // click.
    EXPECT_EQ (counter.clicks, 1);
}
