// The language box and its drop-down items as LangLookAndFeel draws them, headless.
// The machine root has every language installed and an English user.

#include "LangLookAndFeel.h"
#include "TxtLoader.h"

#include "../../winport/tests/ScratchRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Tests compare pixels against this colour exactly, so the sampled points must lie where the
// highlight fill is solid and not blended at an edge.
const juce::Colour highlightBackground (0xFF000040);
// Item text that the cases below expect to be drawn in MS PGothic, with MS PGothic as the fallback
// font while it is drawn.
const juce::String japanese = juce::CharPointer_UTF8 ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e");

// Each test gets a fresh scratch root; SetUp writes the user and locale files into it so they are
// in place before anything asks TxtLoader for its instance.
class LangListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One id per line; the locales file lists eleven ids in the same one-per-line form.
        root.write ("system/user-langid", "0409\n");
        root.write ("system/locales", "00000409\n0000040C\n00000407\n0000040A\n00000410\n00000413\n"
                                      "00000419\n00000816\n00000804\n00000412\n00000411\n");

        // The screens set the current language's font as the fallback.
        savedFallback = juce::Font::getFallbackFontName();
        // Tests below check that drawing an item leaves the fallback at exactly this value.
        juce::Font::setFallbackFontName ("Verdana");
    }

    void TearDown() override
    {
        // The fallback font name belongs to the whole process, so a value left here, or one a test
        // set to Malgun Gothic, would carry into later suites.
        juce::Font::setFallbackFontName (savedFallback);
        // Drops the singleton so the next test reads the files of its own root and not those of
        // this one, which goes away with the fixture.
        TxtLoader::deleteInstance();
    }

    // Declared before gui, so the root exists before the GUI initialiser runs and is removed only
    // after it has shut down.
    ScratchRoot root;
    juce::ScopedJuceInitialiser_GUI gui;
    juce::String savedFallback;
};

// Records every font an item is given and the fallback font name while it is drawn.
class RecordingLookAndFeel : public LangLookAndFeel
{
public:
    // LangLookAndFeel asks for this font while it draws a text item, so the fallback recorded here
    // is the one in effect during that item's drawing.
    juce::Font getPopupMenuFont() override
    {
        fallbackDuringDrawing = juce::Font::getFallbackFontName();
        ++popupFontRequests;
        return LangLookAndFeel::getPopupMenuFont();
    }

    // Stays empty if no font is requested; a request count of 0 shows the item never asked for the
    // popup-menu font.
    juce::String fallbackDuringDrawing;
    int popupFontRequests = 0;
};

// Software renderer that keeps a copy of each font the Graphics context hands it, in order, and
// then draws normally, so a test can see both the pixels and the fonts behind them.
class FontRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    using LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    // Records before forwarding, so the list holds every font the item set, in the order it set
    // them.
    void setFont (const juce::Font& font) override
    {
        fonts.push_back (font);
        LowLevelGraphicsSoftwareRenderer::setFont (font);
    }

    std::vector<juce::Font> fonts;
};

// Brace initialisation fills the fields in order: { "Other", true } is a highlighted active item,
// { "Other", true, false } a highlighted inactive one; the rest keep their defaults.
struct Item
{
    juce::String text;
    bool highlighted = false;
    bool active = true;
    bool separator = false;
    bool ticked = false;
    bool subMenu = false;
};

// Draws one menu item into a transparent ARGB image of the given size, with no shortcut text, icon
// or text colour; the flags go to drawPopupMenuItem in the order separator, active, highlighted,
// ticked, sub-menu.
juce::Image drawItem (LangLookAndFeel& lookAndFeel, const Item& item, int width, int height,
                      std::vector<juce::Font>* fonts = nullptr)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    // The Graphics below draws through this recorder, so every font it sets is captured as well as
    // drawn.
    FontRecorder recorder (image);
    {
        // Kept in its own scope so the context is gone before the fonts are copied and the image
        // is returned.
        juce::Graphics g (recorder);
        lookAndFeel.drawPopupMenuItem (g, { 0, 0, width, height }, item.separator, item.active,
                                       item.highlighted, item.ticked, item.subMenu, item.text, {},
                                       nullptr, nullptr);
    }

    // Fonts are copied out only when the caller passes a vector.
    if (fonts != nullptr)
        *fonts = recorder.fonts;

    return image;
}

// Any pixel with non-zero alpha counts as ink; the area is x, y, width, height, so { 0, 0, 25, 20
// } covers columns 0 to 24.
bool hasInk (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                return true;

    return false;
}

// Matches the colour including alpha, so antialiased edge pixels are not counted, only fully
// covered ones.
int countPixels (const juce::Image& image, juce::Colour colour)
{
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt (x, y) == colour ? 1 : 0;

    return count;
}

// Returns the first Label among the box's children, which is the box's text; nullptr if there is
// none, and the test asserts against that.
juce::Label* textLabelOf (juce::ComboBox& box)
{
    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;

    return nullptr;
}
} // namespace

//==============================================================================
struct BoxFontCase
{
    const char* name;
    int boxHeight;
    // Item ids are index + 1 below; 0 selects nothing.
    int selectedId;
    const char* fontName; // nullptr: the framework's default typeface
    // Expected height of the label's font: a 20-pixel box gives 15, a 10-pixel one 8.5.
    float fontHeight;
};

class BoxFontTest : public LangListTest, public ::testing::WithParamInterface<BoxFontCase>
{
};

// The language box as the first screen builds it; placing it gives its text the font.
TEST_P (BoxFontTest, BoxTextIsInTheSelectedLanguagesFont)
{
    const auto& c = GetParam();
    LangLookAndFeel lookAndFeel;
    juce::ComboBox box ("langs");
    box.setLookAndFeel (&lookAndFeel);

    // Names come from TxtLoader, which reads the files written in SetUp.
    for (int i = 0; i < languageCount; ++i)
        box.addItem (TxtLoader::getInstance()->getLanguageName (i), i + 1);

    box.setSelectedId (c.selectedId, juce::dontSendNotification);
    box.setBounds (20, 74, 366, c.boxHeight);

    auto* label = textLabelOf (box);
    ASSERT_NE (label, nullptr);
    // Case names are UTF-8, so they are converted before comparing; with nothing selected the
    // default sans-serif name is expected.
    const auto expectedName = c.fontName != nullptr ? juce::String (juce::CharPointer_UTF8 (c.fontName))
                                                    : juce::Font::getDefaultSansSerifFontName();
    EXPECT_EQ (label->getFont().getTypefaceName(), expectedName);
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), c.fontHeight);
    EXPECT_EQ (label->getFont().getStyleFlags(), juce::Font::plain);
    // The font the look-and-feel reports for the box must match the one its label was given.
    EXPECT_EQ (lookAndFeel.getComboBoxFont (box).getTypefaceName(), expectedName);

    box.setLookAndFeel (nullptr);
}

// With id 10, index 9 is selected; nothingSelected leaves the label empty, so no language font
// applies.
INSTANTIATE_TEST_SUITE_P (Boxes, BoxFontTest,
                          ::testing::Values (BoxFontCase { "english", 20, 1, "Verdana", 15.0f },
                                             BoxFontCase { "traditionalChinese", 20, 10, "Microsoft JhengHei", 15.0f },
                                             BoxFontCase { "korean", 20, 11, "Malgun Gothic", 15.0f },
                                             BoxFontCase { "japanese", 20, 12, "MS PGothic", 15.0f },
                                             BoxFontCase { "lowBox", 10, 1, "Verdana", 8.5f },
                                             BoxFontCase { "nothingSelected", 20, 0, nullptr, 15.0f }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST_F (LangListTest, HighlightedItemHasFixedBackgroundWithOnePixelMarginAndHighlightTextColour)
{
    LangLookAndFeel lookAndFeel;
    const auto image = drawItem (lookAndFeel, { "Other", true }, 120, 20);

    // The four corners of the 118 x 18 interior and a point inside it, all a pixel in from the
    // item's edge.
    for (const auto& inside : { juce::Point<int> (1, 1), juce::Point<int> (118, 1), juce::Point<int> (1, 18),
                                juce::Point<int> (118, 18), juce::Point<int> (10, 10) })
        EXPECT_EQ (image.getPixelAt (inside.x, inside.y), highlightBackground) << inside.toString();

    // Top and bottom rows form the one-pixel margin and stay transparent.
    for (int x = 0; x < 120; ++x)
    {
        EXPECT_TRUE (image.getPixelAt (x, 0).isTransparent()) << x;
        EXPECT_TRUE (image.getPixelAt (x, 19).isTransparent()) << x;
    }

    // Likewise the leftmost and rightmost columns.
    for (int y = 0; y < 20; ++y)
    {
        EXPECT_TRUE (image.getPixelAt (0, y).isTransparent()) << y;
        EXPECT_TRUE (image.getPixelAt (119, y).isTransparent()) << y;
    }

    // The text draws in the highlight text colour on top of the fill.
    EXPECT_GT (countPixels (image, lookAndFeel.findColour (juce::PopupMenu::highlightedTextColourId)), 0);
}

TEST_F (LangListTest, PlainItemHasNoBackgroundAndTextStartsAtTheLeftBorder)
{
    LangLookAndFeel lookAndFeel;
    const auto image = drawItem (lookAndFeel, { "Other" }, 120, 20);

    EXPECT_EQ (countPixels (image, highlightBackground), 0);
    EXPECT_GT (countPixels (image, lookAndFeel.findColour (juce::PopupMenu::textColourId)), 0);
    // 20 * 5 / 4 = 25, so columns 0 to 24 must stay empty and ink must start within columns 25 to
    // 29.
    EXPECT_FALSE (hasInk (image, { 0, 0, 25, 20 })) << "leftBorder = 20 * 5 / 4";
    EXPECT_TRUE (hasInk (image, { 25, 0, 5, 20 }));
}

TEST_F (LangListTest, InactiveItemTextIsFaintOverAFullHighlight)
{
    LangLookAndFeel lookAndFeel;
    // Highlighted but inactive: the full highlight is still drawn, and no pixel may be pure white.
    const auto image = drawItem (lookAndFeel, { "Other", true, false }, 120, 20);

    EXPECT_EQ (image.getPixelAt (1, 1), highlightBackground);
    EXPECT_EQ (countPixels (image, juce::Colours::white), 0);
    // The faint text still leaves some ink over the background.
    EXPECT_TRUE (hasInk (image, { 25, 2, 30, 16 }));

    // Without a highlight, the text's own alpha shows through against the transparent image.
    const auto plainInactive = drawItem (lookAndFeel, { "Other", false, false }, 120, 20);
    int strongest = 0;

    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 120; ++x)
            strongest = juce::jmax (strongest, (int) plainInactive.getPixelAt (x, y).getAlpha());

    EXPECT_GT (strongest, 0);
    // 0.3 * 255 = 76.5, so no pixel may be stronger than 77.
    EXPECT_LE (strongest, 77) << "opacity 0.3";
}

TEST_F (LangListTest, SeparatorDrawsTwoLinesAndLeavesTheFallbackFontAlone)
{
    RecordingLookAndFeel lookAndFeel;
    Item separator;
    separator.separator = true;
    const auto image = drawItem (lookAndFeel, separator, 120, 20);

    // Both lines fall within rows 9 to 11 and columns 6 to 113; the checks below require
    // everything else to stay empty.
    EXPECT_TRUE (hasInk (image, { 6, 9, 108, 3 }));
    EXPECT_FALSE (hasInk (image, { 0, 0, 120, 9 }));
    EXPECT_FALSE (hasInk (image, { 0, 12, 120, 8 }));
    EXPECT_FALSE (hasInk (image, { 0, 0, 5, 20 }));
    // A separator never asks for the popup-menu font, so it cannot have touched the fallback.
    EXPECT_EQ (lookAndFeel.popupFontRequests, 0);
    EXPECT_EQ (juce::Font::getFallbackFontName(), "Verdana");
}

TEST_F (LangListTest, TickAndSubMenuArrowAreDrawnBesideTheText)
{
    LangLookAndFeel lookAndFeel;
    Item ticked { "Other" };
    ticked.ticked = true;
    Item withSubMenu { "Other" };
    withSubMenu.subMenu = true;

    // The tick lies left of the text, in columns 2 to 22.
    EXPECT_TRUE (hasInk (drawItem (lookAndFeel, ticked, 120, 20), { 2, 0, 21, 20 }));
    // The arrow lies in columns 108 to 117, rows 5 to 14.
    EXPECT_TRUE (hasInk (drawItem (lookAndFeel, withSubMenu, 120, 20), { 108, 5, 10, 10 }));
    // A plain item leaves that right-hand strip empty, so ink there comes from the arrow and not
    // from the text.
    EXPECT_FALSE (hasInk (drawItem (lookAndFeel, { "Other" }, 120, 20), { 108, 0, 12, 20 }));
}

//==============================================================================
struct ItemFontCase
{
    const char* name;
    juce::String text;
    int itemHeight;
    // With nullptr, the default sans-serif name is expected.
    const char* fontName; // nullptr: the popup-menu font
    // The expected heights match the item height divided by 1.3, capped at 17: 20 gives 15.3846,
    // 22 gives 16.923, 23 and 30 give 17.
    float fontHeight;
    // The fallback name recorded while the item asks for its font.
    const char* fallbackWhileDrawn;
};

class ItemFontTest : public LangListTest, public ::testing::WithParamInterface<ItemFontCase>
{
};

TEST_P (ItemFontTest, LanguageNamesAreDrawnInTheirOwnFontAndFallbackIsPutBack)
{
    const auto& c = GetParam();
    RecordingLookAndFeel lookAndFeel;
    std::vector<juce::Font> fonts;
    drawItem (lookAndFeel, { c.text }, 120, c.itemHeight, &fonts);

    // An item sets exactly one font while it is drawn.
    ASSERT_EQ (fonts.size(), 1u);
    const auto expectedName = c.fontName != nullptr ? juce::String (c.fontName)
                                                    : juce::Font::getDefaultSansSerifFontName();
    EXPECT_EQ (fonts[0].getTypefaceName(), expectedName);
    EXPECT_NEAR (fonts[0].getHeight(), c.fontHeight, 0.01f);
    EXPECT_EQ (fonts[0].getStyleFlags(), juce::Font::plain);

    EXPECT_EQ (lookAndFeel.fallbackDuringDrawing, c.fallbackWhileDrawn);
    // Restored to the fixture's Verdana once the item is drawn.
    EXPECT_EQ (juce::Font::getFallbackFontName(), "Verdana") << "put back after the item";
}

// otherCase shows that an upper-case name still switches the fallback to Verdana while its font
// stays the popup-menu one; noLanguage leaves both as they were.
INSTANTIATE_TEST_SUITE_P (Items, ItemFontTest,
                          ::testing::Values (ItemFontCase { "japanese", japanese, 20, "MS PGothic", 15.3846f, "MS PGothic" },
                                             ItemFontCase { "english", "English", 20, "Verdana", 15.3846f, "Verdana" },
                                             ItemFontCase { "tall", japanese, 23, "MS PGothic", 17.0f, "MS PGothic" },
                                             ItemFontCase { "twentyTwo", japanese, 22, "MS PGothic", 16.923f, "MS PGothic" },
                                             ItemFontCase { "otherCase", "ENGLISH", 30, nullptr, 17.0f, "Verdana" },
                                             ItemFontCase { "korean", juce::String (juce::CharPointer_UTF8 ("\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4")),
                                                            30, "Malgun Gothic", 17.0f, "Malgun Gothic" },
                                             ItemFontCase { "noLanguage", "Other", 20, nullptr, 15.3846f, "Verdana" }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (LangListTest, FallbackFontIsPutBackWhateverItWasBefore)
{
    LangLookAndFeel lookAndFeel;
    // Set before drawing, so the check below requires that exact value to come back and not the
    // fixture's Verdana.
    juce::Font::setFallbackFontName ("Malgun Gothic");

    drawItem (lookAndFeel, { japanese, true }, 120, 20);

    EXPECT_EQ (juce::Font::getFallbackFontName(), "Malgun Gothic");
}

TEST_F (LangListTest, FallbackFontFollowsALanguageNameWhateverItsLetterCase)
{
    RecordingLookAndFeel lookAndFeel;
    juce::Font::setFallbackFontName ("Malgun Gothic");

    // A name in capitals still switches the fallback for the drawing and restores the earlier one
    // afterwards.
    drawItem (lookAndFeel, { "ENGLISH" }, 120, 20);

    EXPECT_EQ (lookAndFeel.fallbackDuringDrawing, "Verdana");
    EXPECT_EQ (juce::Font::getFallbackFontName(), "Malgun Gothic");
}

TEST_F (LangListTest, ItemIsDrawnWithinTheAreaItIsGiven)
{
    LangLookAndFeel lookAndFeel;
    juce::Image image (juce::Image::ARGB, 120, 40, true);
    {
        juce::Graphics g (image);
        // The item's area starts at y 20 in a 40-pixel image; only the lower half may be touched.
        lookAndFeel.drawPopupMenuItem (g, { 0, 20, 120, 20 }, false, true, true, false, false, "Other", {},
                                       nullptr, nullptr);
    }

    // Rows 0 to 20 stay empty: the upper half plus the item's own top margin row.
    EXPECT_FALSE (hasInk (image, { 0, 0, 120, 21 }));
    EXPECT_EQ (image.getPixelAt (1, 21), highlightBackground);
    EXPECT_EQ (image.getPixelAt (118, 38), highlightBackground);
    // The item's bottom margin row, y 39, stays transparent.
    EXPECT_TRUE (image.getPixelAt (118, 39).isTransparent());
}
