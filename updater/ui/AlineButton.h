#pragma once

#include "BtnLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The program's push button: a bevelled face drawn by its own BtnLookAndFeel, a label
// in a chosen typeface that moves one pixel while pressed, a grey focus rectangle, and
// Return (without shift, ctrl or alt) pressing it: shown down while Return is held,
// clicked once after Return is released.
class AlineButton : public juce::Button
{
public:
    explicit AlineButton (const juce::String& name);
    ~AlineButton() override;

    bool keyPressed (const juce::KeyPress& key) override;
    void paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown) override;

    void setText (const juce::String& text);
    void setFontName (const juce::String& name);
    void setFontStyle (int styleFlags);

protected:
    // Whether Return is down on the keyboard right now; asked at every paint.
    virtual bool isReturnKeyHeld() const;

private:
    std::unique_ptr<BtnLookAndFeel> btnLookAndFeel;
    int textJustification = juce::Justification::centred;
    juce::String fontName = juce::Font::getDefaultSansSerifFontName();
    int fontStyle = juce::Font::plain;
    bool pressedByKey = false;

    void drawLabel (juce::Graphics& g, bool down);
    void drawFocusRectangle (juce::Graphics& g);
    void completeKeyPress();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlineButton)
};
