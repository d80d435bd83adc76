#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The program's default look-and-feel. The language box shows the selected language in
// that language's font, and its drop-down list draws every language name in its own
// font, whatever the current user-interface language is. The highlighted popup item has
// a fixed dark blue background.
class LangLookAndFeel : public juce::LookAndFeel_V2
{
public:
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted,
                            bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColourToUse) override;

    juce::Font getComboBoxFont (juce::ComboBox& box) override;

    // The framework makes every typeface through the default look-and-feel. On Windows a
    // tab that the face has no glyph for gets the face's missing-glyph advance
    // (TabAdvanceTypeface.h); elsewhere a font that is not installed is given an
    // installed stand-in, so its text stays visible.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    // The framework's own setter, which also keeps the name: a font in the default
    // sans-serif face then gets the stand-in of the face this name stands for (a CJK
    // face for a Japanese font name), not of the framework's Latin default.
    void setDefaultSansSerifTypefaceName (const juce::String& name);

private:
    juce::String sansSerifName;

    void drawItem (juce::Graphics& g, int width, int height, bool isActive, bool isHighlighted,
                   bool isTicked, bool hasSubMenu,
                   const juce::String& text, const juce::String& shortcutKeyText,
                   const juce::Drawable* icon, const juce::Colour* textColourToUse);
    juce::Font itemFont (const juce::String& text, int height);
    void drawTick (juce::Graphics& g, const juce::Font& font, int leftBorder, float halfH);
    void drawSubMenuArrow (juce::Graphics& g, int width, int height);
};
