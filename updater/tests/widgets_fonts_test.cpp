// Text in the program's Windows font names, drawn headless on a system that lacks those
// fonts, with LangLookAndFeel as the default look-and-feel as in the program's window.

#include "LangLookAndFeel.h"
#include "PlatformTypeface.h"
#include "TextTables.h"
#include "TxtLoader.h"

#include "support/Ink.h"

#include "../../winport/tests/ScratchRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class FontsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        juce::Typeface::clearTypefaceCache(); // faces made through an earlier default

        // As the screens set it for English: a face without the CJK scripts, so CJK text
        // shows only when its own font has a stand-in with those scripts.
        savedFallback = juce::Font::getFallbackFontName();
        juce::Font::setFallbackFontName ("Verdana");
    }

    void TearDown() override
    {
        juce::Font::setFallbackFontName (savedFallback);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
        TxtLoader::deleteInstance();
    }

    ScratchRoot root;
    juce::ScopedJuceInitialiser_GUI gui;
    LangLookAndFeel lookAndFeel;
    juce::String savedFallback;
};

bool hasInk (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                return true;

    return false;
}

juce::Image drawText (const juce::String& text, const juce::Font& font)
{
    juce::Image image (juce::Image::ARGB, 400, 30, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::black);
    g.setFont (font);
    g.drawText (text, 0, 0, 400, 30, juce::Justification::centredLeft, false);
    return image;
}

bool sameImages (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

// Each character drawn alone shows, and different characters look different: a face
// without a character draws the same empty box for all of them.
void expectEachCharacterDrawn (const juce::String& text, const juce::Font& font)
{
    std::vector<juce::Image> images;

    for (int i = 0; i < text.length(); ++i)
    {
        images.push_back (drawText (text.substring (i, i + 1), font));
        EXPECT_TRUE (hasInk (images.back())) << text << " character " << i;

        for (int j = 0; j < i; ++j)
        {
            if (text[j] != text[i])
            {
                EXPECT_FALSE (sameImages (images[(size_t) j], images.back())) << text << " characters " << j << ", " << i;
            }
        }
    }
}

std::string languageCaseName (const ::testing::TestParamInfo<int>& info)
{
    static const char* const names[] = { "english", "french", "german", "spanish", "italian", "dutch",
                                         "russian", "portuguese", "simplifiedChinese",
                                         "traditionalChinese", "korean", "japanese" };
    return names[info.param];
}
} // namespace

//==============================================================================
class LanguageFontTest : public FontsTest, public ::testing::WithParamInterface<int>
{
};

// Every character of the language's own name, Latin text, and the bold heading show in
// the language's font.
TEST_P (LanguageFontTest, TextInTheLanguagesFontIsVisible)
{
    const int language = GetParam();
    const juce::Font font (windowsFontTable[(size_t) language], 15.0f, juce::Font::plain);

    expectEachCharacterDrawn (languageNameTable[(size_t) language], font);
    expectEachCharacterDrawn ("QRV150", font);
    EXPECT_TRUE (hasInk (drawText (uiTextTables[textLanguageHeading][(size_t) language],
                                   font.withStyle (juce::Font::bold))));
}

// The drop-down list of the language box.
TEST_P (LanguageFontTest, LanguageListItemIsVisible)
{
    juce::Image image (juce::Image::ARGB, 160, 20, true);
    {
        juce::Graphics g (image);
        lookAndFeel.drawPopupMenuItem (g, { 0, 0, 160, 20 }, false, true, false, false, false,
                                       languageNameTable[(size_t) GetParam()], {}, nullptr, nullptr);
    }

    EXPECT_TRUE (hasInk (image));
}

INSTANTIATE_TEST_SUITE_P (Languages, LanguageFontTest, ::testing::Range (0, (int) languageCount),
                          languageCaseName);

//==============================================================================
struct CjkCase
{
    const char* name;
    int language;
    const char* family;
    bool emFillsHeight; // the language's Windows face is as tall as its em box
};

class CjkStandInTest : public FontsTest, public ::testing::WithParamInterface<CjkCase>
{
};

// The stand-in of each CJK language's font is the face with that region's glyph forms,
// and a bold font gets its bold weight: the heading draws heavier than in the plain font.
TEST_P (CjkStandInTest, RegionalFaceDrawsBoldTextBold)
{
    const auto& c = GetParam();
    const juce::Font plain (windowsFontTable[(size_t) c.language], 13.0f, juce::Font::plain);
    const auto bold = plain.boldened();

    EXPECT_EQ (plain.getTypefacePtr()->getName(), juce::String (c.family));
    EXPECT_EQ (bold.getTypefacePtr()->getName(), juce::String (c.family));
    EXPECT_EQ (bold.getTypefacePtr()->getStyle(), juce::String ("Bold"));

    const auto& heading = uiTextTables[textLanguageHeading][(size_t) c.language];
    const juce::Rectangle<int> all (0, 0, 400, 30);
    const int plainInk = darkPixelCount (drawText (heading, plain), all);
    const int boldInk = darkPixelCount (drawText (heading, bold), all);
    EXPECT_GT (plainInk, 0);
    EXPECT_TRUE (looksBolder (boldInk, plainInk)) << "bold " << boldInk << ", plain " << plainInk;
}

// A full-width character is an em wide. The Japanese texts' Windows face is as tall as
// its em box, so there it is as wide as the font is high; the Chinese and Korean faces
// keep room for line spacing within the height, about a quarter of it.
TEST_P (CjkStandInTest, FullWidthCharacterIsSizedAsTheWindowsFace)
{
    const auto& c = GetParam();
    const float height = 13.0f;
    const juce::Font font (windowsFontTable[(size_t) c.language], height, juce::Font::plain);
    const float emPerHeight = font.getStringWidthFloat (juce::String::charToString (0x4E2D)) / height; // 中

    if (c.emFillsHeight)
    {
        EXPECT_NEAR (emPerHeight, 1.0f, 0.02f);
    }
    else
    {
        EXPECT_GT (emPerHeight, 0.6f);
        EXPECT_LT (emPerHeight, 0.8f);
    }
}

INSTANTIATE_TEST_SUITE_P (Languages, CjkStandInTest,
                          ::testing::Values (CjkCase { "simplifiedChinese", languageSimplifiedChinese, "Noto Sans CJK SC", false },
                                             CjkCase { "traditionalChinese", languageTraditionalChinese, "Noto Sans CJK TC", false },
                                             CjkCase { "korean", languageKorean, "Noto Sans CJK KR", false },
                                             CjkCase { "japanese", languageJapanese, "Noto Sans CJK JP", true }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST_F (FontsTest, InstalledFamilyKeepsTheFrameworksOwnFace)
{
    const juce::Font font ("DejaVu Sans", 15.0f, juce::Font::bold);
    const auto requested = juce::Typeface::createSystemTypefaceFor (font);

    EXPECT_EQ (installedTypefaceFor (font, requested).get(), requested.get());
    EXPECT_EQ (font.getTypefacePtr()->getName(), "DejaVu Sans");
    EXPECT_EQ (font.getTypefacePtr()->getStyle(), "Bold");
}

struct StyleCase
{
    const char* name;
    int styleFlags;
    bool bold, slanted;
};

class StandInStyleTest : public FontsTest, public ::testing::WithParamInterface<StyleCase>
{
};

TEST_P (StandInStyleTest, StandInKeepsBoldAndItalic)
{
    const auto& c = GetParam();
    const auto style = juce::Font ("Verdana", 15.0f, c.styleFlags).getTypefacePtr()->getStyle();

    EXPECT_EQ (style.contains ("Bold"), c.bold) << style;
    EXPECT_EQ (style.contains ("Italic") || style.contains ("Oblique"), c.slanted) << style;
}

INSTANTIATE_TEST_SUITE_P (Styles, StandInStyleTest,
                          ::testing::Values (StyleCase { "plain", juce::Font::plain, false, false },
                                             StyleCase { "bold", juce::Font::bold, true, false },
                                             StyleCase { "italic", juce::Font::italic, false, true },
                                             StyleCase { "boldItalic", juce::Font::bold | juce::Font::italic, true, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

// The window names a Windows font as the default sans-serif one.
TEST_F (FontsTest, DefaultFontNamedForWindowsIsVisible)
{
    lookAndFeel.setDefaultSansSerifTypefaceName ("MS PGothic");

    EXPECT_TRUE (hasInk (drawText ("Language Selections", juce::Font (15.0f))));
}

// With a Japanese font name as the default sans-serif one, text in the default font
// reaches a face that has the Japanese scripts, not the framework's Latin default.
TEST_F (FontsTest, DefaultFontNamedForJapaneseDrawsJapanese)
{
    lookAndFeel.setDefaultSansSerifTypefaceName ("MS PGothic");

    expectEachCharacterDrawn (juce::String (juce::CharPointer_UTF8 ("\xe8\xa8\x80\xe8\xaa\x9e\xe3\x81\xae\xe9\x81\xb8\xe6\x8a\x9e")),
                              juce::Font (15.0f));
}
