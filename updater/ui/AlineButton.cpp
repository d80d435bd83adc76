/*
 * Turns a Return press into a click that fires only once the key is up. keyPressed sets
 * pressedByKey and asks for a paint. Each paint draws the face down while that flag is set, then
 * calls completeKeyPress, which asks for another paint while Return is still held or, once it is
 * up, clears the flag and clicks. The click therefore depends on paints continuing to happen, and
 * isReturnKeyHeld is virtual so a subclass can answer in place of the keyboard.
 */
#include "AlineButton.h"

namespace
{
const juce::Colour labelColour (0xFF101010);
constexpr float largestLabelHeight = 13.0f;
constexpr float labelHeightPerButtonHeight = 0.8f;
constexpr int labelInset = 4;
constexpr float minimumLabelScale = 0.7f;
constexpr float focusLineThickness = 0.5f;
} // namespace

AlineButton::AlineButton (const juce::String& name)
    : juce::Button (name),
      btnLookAndFeel (std::make_unique<BtnLookAndFeel>())
{
    setLookAndFeel (btnLookAndFeel.get());
    setColour (juce::TextButton::buttonColourId, juce::Colours::white);
    setColour (juce::TextButton::buttonOnColourId, juce::Colours::white);
    // With every edge marked connected, the look-and-feel insets each side by only 0.1 and rounds
    // no corner, so the face is a square-cornered box.
    setConnectedEdges (ConnectedOnLeft | ConnectedOnRight | ConnectedOnTop | ConnectedOnBottom);
}

AlineButton::~AlineButton()
{
    // Detach before the look-and-feel goes, so nothing can draw with a deleted one.
    setLookAndFeel (nullptr);
    btnLookAndFeel.reset();
}

bool AlineButton::keyPressed (const juce::KeyPress& key)
{
    const int blockingModifiers = juce::ModifierKeys::shiftModifier
                                | juce::ModifierKeys::ctrlModifier
                                | juce::ModifierKeys::altModifier;

    // Any other key, or Return with shift, ctrl or alt held, returns false so the key is left for
    // other handlers.
    if (key.getKeyCode() != juce::KeyPress::returnKey
        || key.getModifiers().testFlags (blockingModifiers))
        return false;

    pressedByKey = true;
    repaint();
    return true;
}

void AlineButton::paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown)
{
    const bool down = isButtonDown || pressedByKey;
    const auto faceColourId = getToggleState() ? juce::TextButton::buttonOnColourId
                                               : juce::TextButton::buttonColourId;

    getLookAndFeel().drawButtonBackground (g, *this, findColour (faceColourId, false),
                                           isMouseOverButton, down);
    drawLabel (g, down);

    if (hasKeyboardFocus (true))
        drawFocusRectangle (g);

    // This runs after every paint, so a key click waits until some paint finds Return up; with no
    // further paint there is no click.
    completeKeyPress();
}

void AlineButton::setText (const juce::String& text)
{
    if (text != getButtonText())
        setButtonText (text);
    else
        repaint();
}

void AlineButton::setFontName (const juce::String& name)
{
    fontName = name;
}

void AlineButton::setFontStyle (int styleFlags)
{
    fontStyle = styleFlags;
}

bool AlineButton::isReturnKeyHeld() const
{
    return juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::returnKey);
}

void AlineButton::drawLabel (juce::Graphics& g, bool down)
{
    // A 30-pixel-high button gets 0.8 × 30 = 24, capped at 13; a 10-pixel one gets 8.
    const auto height = juce::jmin (largestLabelHeight,
                                    labelHeightPerButtonHeight * (float) getHeight());
    g.setFont (juce::Font (fontName, height, fontStyle));
    g.setColour (labelColour);

    // While down, the label starts at 5 instead of 4, one pixel right and lower, in a box of the
    // same size.
    const int offset = down ? labelInset + 1 : labelInset;
    g.drawFittedText (getButtonText(), offset, offset,
                      getWidth() - 2 * labelInset, getHeight() - 2 * labelInset,
                      juce::Justification (textJustification), 1, minimumLabelScale);
}

void AlineButton::drawFocusRectangle (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    g.setColour (juce::Colours::grey);
    g.drawRect (juce::Rectangle<float> (0.05f * w, 0.15f * h, 0.9f * w, 0.7f * h),
                focusLineThickness);
}

// Paints go on while Return is held; the first one after its release clicks once.
void AlineButton::completeKeyPress()
{
    if (isReturnKeyHeld())
    {
        repaint();
    }
    else if (pressedByKey)
    {
        pressedByKey = false;
        triggerClick();
    }
}
