// The tab of the error-ID line ("Error ID:\t0x0E21") keeps a gap in every language's font
// when the text goes through the program's default look-and-feel, as in its window.
// Runs natively and under Wine: on Windows the framework measures text through GDI,
// which gives a tab that the face has no glyph for no width at all.
#include "LangLookAndFeel.h"
#include "TextTables.h"

#include <gtest/gtest.h>

namespace
{
class TabAdvanceTest : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        juce::Typeface::clearTypefaceCache(); // faces made through an earlier default
    }

    void TearDown() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    LangLookAndFeel lookAndFeel;
};
} // namespace

TEST_P (TabAdvanceTest, TheErrorIdLineHasAGapAtTheTab)
{
    const juce::Font font (windowsFontTable[(size_t) GetParam()], 13.0f, juce::Font::plain);
    const juce::String label ("Error ID:");
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, label + "\t0x0E21", 0.0f, 0.0f);

    const auto& tab = glyphs.getGlyph (label.length());
    ASSERT_EQ (tab.getCharacter(), (juce::juce_wchar) '\t');
    EXPECT_GE (tab.getRight() - tab.getLeft(), font.getStringWidthFloat (" "));
    EXPECT_FLOAT_EQ (glyphs.getGlyph (label.length() + 1).getLeft(), tab.getRight());
}

// One language for each font: the Western languages share one.
INSTANTIATE_TEST_SUITE_P (Fonts, TabAdvanceTest,
                          ::testing::Values (languageEnglish, languageSimplifiedChinese, languageTraditionalChinese,
                                             languageKorean, languageJapanese));
