/*
 * Draws the language box and its drop-down list so that each language name appears in its own
 * font, and routes every typeface the framework makes. getComboBoxFont picks the selected
 * language's font for the box. drawPopupMenuItem moves the origin to the item and passes
 * non-separators to drawItem. For each item, drawItem swaps the process-wide fallback font for
 * that language's font, chooses the font through itemFont, and then draws the icon or tick, the
 * text, the shortcut and the submenu arrow. getTypefaceForFont adds the tab advance on Windows;
 * elsewhere it passes the font to installedTypefaceFor, with the stored sans-serif name in place
 * of the default one.
 */
#include "LangLookAndFeel.h"

#include "PlatformTypeface.h"
#include "TabAdvanceTypeface.h"
#include "TxtLoader.h"

namespace
{
const juce::Colour highlightBackground (0xFF000040);
constexpr float languageItemFontHeight = 17.0f;
constexpr float largestBoxFontHeight = 15.0f;
// The box font is 0.85 of the box height, capped at largestBoxFontHeight. A 24 px box gives 20.4,
// capped to 15; a 14 px box gives 11.9.
constexpr float boxFontHeightPerBoxHeight = 0.85f;
// The item font is at most the item height divided by 1.3. A 20 px item allows 15.38 px, so a 17
// px language font shrinks to that.
constexpr float itemFontHeightPerItemHeight = 0.7692308f; // 1 / 1.3
constexpr int rightBorder = 4;
constexpr float minimumTextScale = 0.7f;

// Draws a dark line on halfH and a light line one pixel below it, each inset 5.5 px from both
// sides.
void drawSeparator (juce::Graphics& g, int width, float halfH)
{
    g.setColour (juce::Colour (0x33000000));
    g.drawLine (5.5f, halfH, (float) width - 5.5f, halfH);
    g.setColour (juce::Colour (0x66FFFFFF));
    g.drawLine (5.5f, halfH + 1.0f, (float) width - 5.5f, halfH + 1.0f);
}

// While a list item that names a language is drawn, characters its font lacks come
// from that language's font.
void setFallbackFontForItem (const juce::String& text)
{
    auto* loader = TxtLoader::getInstance();

    // The match ignores case and stops at the first language whose name matches. Text that names
    // no language leaves the fallback font unchanged.
    for (int i = 0; i < languageCount; ++i)
    {
        if (text.equalsIgnoreCase (loader->getLanguageName (i)))
        {
            // This is process-wide state. drawItem's ScopedFallbackFontName, built before this
            // call, puts the old name back.
            juce::Font::setFallbackFontName (loader->getFontName (i));
            return;
        }
    }
}

// Puts the process-wide fallback font name back when the item is drawn.
class ScopedFallbackFontName
{
public:
    ScopedFallbackFontName() : saved (juce::Font::getFallbackFontName()) {}
    ~ScopedFallbackFontName() { juce::Font::setFallbackFontName (saved); }

private:
    const juce::String saved;

    JUCE_DECLARE_NON_COPYABLE (ScopedFallbackFontName)
};
} // namespace

juce::Font LangLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    const auto height = juce::jmin (largestBoxFontHeight,
                                    (float) box.getHeight() * boxFontHeightPerBoxHeight);
    // Item Ids are the language index plus one. An Id of 0, meaning nothing is selected, gives -1.
    const int language = box.getSelectedId() - 1;
    const auto& name = TxtLoader::getInstance()->getFontName (language);

    // Without a selected language: the framework's default typeface (an empty name
    // would draw nothing on some platforms).
    return juce::Font (name.isNotEmpty() ? name : juce::Font::getDefaultSansSerifFontName(),
                       height, juce::Font::plain);
}

juce::Typeface::Ptr LangLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
   #if JUCE_WINDOWS
    return withTabAdvance (LookAndFeel_V2::getTypefaceForFont (font));
   #else
    juce::Font named (font);

    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName() && sansSerifName.isNotEmpty())
        named.setTypefaceName (sansSerifName);

    return installedTypefaceFor (named, LookAndFeel_V2::getTypefaceForFont (font));
   #endif
}

void LangLookAndFeel::setDefaultSansSerifTypefaceName (const juce::String& name)
{
    sansSerifName = name;
    LookAndFeel_V2::setDefaultSansSerifTypefaceName (name);
}

void LangLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                         bool isSeparator, bool isActive, bool isHighlighted,
                                         bool isTicked, bool hasSubMenu,
                                         const juce::String& text, const juce::String& shortcutKeyText,
                                         const juce::Drawable* icon, const juce::Colour* textColourToUse)
{
    // The item is drawn in its own coordinates, (0, 0) at its top-left corner.
    juce::Graphics::ScopedSaveState savedState (g);
    // The ScopedSaveState above undoes this origin shift when the item is done.
    g.setOrigin (area.getPosition());

    if (isSeparator)
    {
        drawSeparator (g, area.getWidth(), (float) area.getHeight() * 0.5f);
        return;
    }

    drawItem (g, area.getWidth(), area.getHeight(), isActive, isHighlighted, isTicked, hasSubMenu,
              text, shortcutKeyText, icon, textColourToUse);
}

void LangLookAndFeel::drawItem (juce::Graphics& g, int width, int height, bool isActive,
                                bool isHighlighted, bool isTicked, bool hasSubMenu,
                                const juce::String& text, const juce::String& shortcutKeyText,
                                const juce::Drawable* icon, const juce::Colour* textColourToUse)
{
    const auto textColour = textColourToUse != nullptr ? *textColourToUse
                                                       : findColour (juce::PopupMenu::textColourId);

    if (isHighlighted)
    {
        g.setColour (highlightBackground);
        // The highlight is inset by 1 px on every side.
        g.fillRect (1, 1, width - 2, height - 2);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (textColour);
    }

    // setOpacity changes the alpha of the colour already set, so it must come after setColour.
    if (! isActive)
        g.setOpacity (0.3f);

    // This is declared before the fallback font is changed, so it saves the name in use before
    // this item. It restores that name when drawItem returns.
    const ScopedFallbackFontName restoreFallbackFont;
    setFallbackFontForItem (text);

    const auto font = itemFont (text, height);
    g.setFont (font);

    // A 20 px item gives a 25 px left border, leaving a 21 px wide box for the icon or tick.
    const int leftBorder = (height * 5) / 4;
    const float halfH = (float) height * 0.5f;

    if (icon != nullptr)
        icon->drawWithin (g, juce::Rectangle<float> (2.0f, 1.0f, (float) (leftBorder - 4), (float) (height - 2)),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                          1.0f);
    else if (isTicked)
        drawTick (g, font, leftBorder, halfH);

    // The text is kept to one line and squeezed down to 70% of its width before it is cut short.
    g.drawFittedText (text, leftBorder, 0, width - (leftBorder + rightBorder), height,
                      juce::Justification::centredLeft, 1, minimumTextScale);

    if (shortcutKeyText.isNotEmpty())
    {
        auto shortcutFont = font;
        shortcutFont.setHeight (shortcutFont.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        g.drawText (shortcutKeyText, leftBorder, 0, width - (leftBorder + rightBorder + 4), height,
                    juce::Justification::centredRight, true);
    }

    if (hasSubMenu)
        drawSubMenuArrow (g, width, height);
}

// A language name is drawn in that language's own font; any other text in the popup
// font. Either is reduced to fit the item's height.
juce::Font LangLookAndFeel::itemFont (const juce::String& text, int height)
{
    auto font = getPopupMenuFont();

    for (int j = 0; j < languageCount; ++j)
    {
        // The comparison is exact and case-sensitive and uses windowsFontTable on every platform.
        // Off Windows, getTypefaceForFont later swaps the face for an installed one.
        if (text == languageNameTable[(size_t) j])
        {
            font = juce::Font (windowsFontTable[(size_t) j], languageItemFontHeight, juce::Font::plain);
            break;
        }
    }

    const auto largestHeight = (float) height * itemFontHeightPerItemHeight;

    // Fonts are only ever shrunk to fit the item, never enlarged.
    if (font.getHeight() > largestHeight)
        font.setHeight (largestHeight);

    return font;
}

void LangLookAndFeel::drawTick (juce::Graphics& g, const juce::Font& font, int leftBorder, float halfH)
{
    const auto tick = getTickShape (1.0f);
    const auto th = font.getAscent();
    // The tick is scaled to the font's ascent, centred vertically on halfH and kept within the
    // left border minus 4 px.
    g.fillPath (tick, tick.getTransformToScaleToFit (2.0f, halfH - th * 0.5f, (float) (leftBorder - 4), th,
                                                     true, juce::Justification::centred));
}

void LangLookAndFeel::drawSubMenuArrow (juce::Graphics& g, int width, int height)
{
    const auto arrowH = 0.6f * getPopupMenuFont().getAscent();
    // The arrow sits 0.6 of the height from the right edge: a 200 px wide, 20 px tall item puts it
    // at x = 188.
    const auto x = (float) width - (float) height * 0.6f;
    const auto halfH = (float) height * 0.5f;

    juce::Path arrow;
    arrow.addTriangle (x, halfH - arrowH * 0.5f, x, halfH + arrowH * 0.5f, x + arrowH * 0.6f, halfH);
    g.fillPath (arrow);
}
