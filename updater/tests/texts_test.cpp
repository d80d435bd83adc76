// The compiled-in text tables: every entry's length and code-unit sum, characteristic
// characters of each language, and the printf conversions the screens rely on.
#include "TextTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Row = std::array<int, languageCount>;

// Length in UTF-16 code units of each text, by TextId then Language.
constexpr Row textLengths[textCount] = {
    {  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0 }, // textUnused
    {  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3 }, // textProductFamily
    {  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7 }, // textModelName
    { 15, 24, 23, 21, 26, 15, 20, 23,  4,  4,  9, 11 }, // textWindowTitle
    {  2,  2,  2,  7,  2,  7,  2,  2,  2,  2,  2,  2 }, // textOk
    {  5,  8,  5,  7,  5,  8,  9,  7,  2,  2,  2,  2 }, // textStart
    {  6,  7,  9,  8,  7,  9,  8,  8,  2,  2,  2,  5 }, // textCancel
    {  5,  6,  9,  6,  6,  7,  7,  6,  2,  2,  2,  2 }, // textClose
    { 19, 19, 12, 20, 19,  9, 11, 17,  4,  4,  2,  5 }, // textLanguageHeading
    { 25, 33, 30, 21, 18, 20, 26, 21,  8,  6, 11, 18 }, // textLanguagePrompt
    { 37, 49, 49, 56, 52, 36, 26, 40,  7, 10, 18, 16 }, // textFileError
    { 25, 28, 31, 24, 22, 26, 30, 26,  8,  7, 17, 13 }, // textNotConnected
    { 40, 46, 43, 41, 41, 25, 64, 37, 11, 10, 21, 24 }, // textUpdateHeading
    { 29, 30, 34, 28, 40, 28, 32, 27, 18, 14, 19, 20 }, // textCurrentVersion
    { 28, 36, 35, 38, 28, 33, 34, 31, 18, 14, 21, 19 }, // textUpdateVersion
    { 26, 36, 35, 34, 43, 38, 58, 33,  9,  7, 16, 23 }, // textUpdatingHeading
    { 67, 84, 59, 75, 92, 44, 61, 70, 13, 15, 23, 25 }, // textPleaseWait
    { 62, 63, 73, 65, 42, 53, 75, 25, 15, 16, 14, 24 }, // textComplete
    { 22, 26, 27, 25, 26, 25, 17, 14,  5,  5, 11, 11 }, // textErrorOccurred
    { 42, 52, 44, 42, 46, 47, 35, 36,  7,  7, 20, 17 }, // textUpdateFailed
};

// Sum of the UTF-16 code units of each text: any changed character changes it.
constexpr Row textCodeUnitSums[textCount] = {
    {      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0 }, // textUnused
    {    249,    249,    249,    249,    249,    249,    249,    249,    249,    249,    249,    249 }, // textProductFamily
    {    444,    444,    444,    444,    444,    444,    444,    444,    444,    444,    444,    444 }, // textModelName
    {   1485,   2369,   2464,   2140,   2590,   1577,  20568,   2486, 109192, 107966, 394489, 137476 }, // textWindowTitle
    {    154,    154,    154,    704,    154,    715,   2104,    154,  54280,  54356,    154,    154 }, // textOk
    {    526,    950,    526,    703,    526,    806,   9746,    703,  47307,  61270, 100973,  61270 }, // textStart
    {    582,    725,    890,    793,    715,    936,   8660,    793,  49502,  49502, 102260,  62505 }, // textCancel
    {    502,    609,   1034,    607,    598,    740,   7578,    585,  59232,  76645,  90395,  52168 }, // textClose
    {   1885,   1967,   1248,   2056,   1822,    934,  10855,   1832, 133343, 133597, 101228, 145442 }, // textLanguageHeading
    {   2317,   3377,   2864,   1982,   1673,   1672,  23972,   1981, 232613, 181418, 456824, 331944 }, // textLanguagePrompt
    {   3350,   4450,   4613,   5353,   4999,   3315,  23910,   4048, 170038, 268687, 692140, 226450 }, // textFileError
    {   2261,   2638,   2876,   2248,   2024,   2351,  26278,   2576, 128999, 101292, 530565, 169244 }, // textNotConnected
    {   3748,   4325,   4007,   3906,   3757,   2257,  59919,   3497, 219416, 229334, 705288, 296668 }, // textUpdateHeading
    {   2430,   2538,   3063,   2457,   3702,   2306,  23357,   2337, 102057, 136977, 206317, 127801 }, // textCurrentVersion
    {   2302,   3090,   3058,   3571,   2466,   2686,  25469,   2775, 110327, 137850, 301982, 115785 }, // textUpdateVersion
    {   2446,   3386,   3296,   3108,   3989,   3579,  54426,   3022, 163748, 143326, 507791, 302714 }, // textUpdatingHeading
    {   6318,   8155,   5581,   7327,   8712,   4230,  58706,   7322, 390155, 427303, 913941, 340999 }, // textPleaseWait
    {   5744,   6111,   6906,   6255,   4036,   4783,  70712,   2466, 319190, 378923, 539288, 292601 }, // textComplete
    {   2042,   2461,   2538,   2309,   2544,   2303,  16292,   1295, 136884, 145776, 435884, 172031 }, // textErrorOccurred
    {   3943,   5368,   4224,   3947,   4528,   4429,  33700,   3813, 174069, 173258, 796143, 233768 }, // textUpdateFailed
};

// Lengths and code-unit sums for the three per-language tables, one column per Language in the
// same order as the text rows above. A font name in one language and a translated name in another
// can have the same length, so the sum is what tells such entries apart.
constexpr Row windowsFontLengths = {  7,  7,  7,  7,  7,  7,  7,  7, 15, 18, 13, 10 };
constexpr Row windowsFontSums = {    705,    705,    705,    705,    705,    705,    705,    705,   1446,   1752,   1250,    878 };
constexpr Row otherFontLengths = {  7,  7,  7,  7,  7,  7,  9,  7,  7,  7, 19,  5 };
constexpr Row otherFontSums = {    705,    705,    705,    705,    705,    705,    786,    705,    666,    666,   1858,    495 };
constexpr Row languageNameLengths = {  7,  8,  7,  7,  8, 10,  7,  9,  4,  4,  3,  3 };
constexpr Row languageNameSums = {    714,    939,    720,    853,    817,   1024,   7568,   1107,  97927, 117961, 149629,  87983 };

// Adds up the 16-bit value at each step of a UTF-16 walk over the text, stopping at its
// terminating zero. The cast through std::uint16_t keeps units from 0x8000 up positive. For
// example, "OK" gives 79 + 75 = 154, which is the English textOk sum in the table above.
int codeUnitSum (const juce::String& text)
{
    int sum = 0;
    for (auto p = text.toUTF16(); ! p.isEmpty(); ++p)
        sum += (int) (std::uint16_t) *p.getAddress();
    return sum;
}

// getBytesRequiredFor counts the bytes of the UTF-16 form, so halving it gives code units, not
// characters. A character above U+FFFF counts as two, which can differ from
// juce::String::length().
int utf16Length (const juce::String& text)
{
    return (int) (juce::CharPointer_UTF16::getBytesRequiredFor (text.getCharPointer()) / 2);
}

// Checks one table against its expected length row and sum row, language by language. EXPECT keeps
// going after a mismatch, so every wrong language is reported, and SCOPED_TRACE attaches the table
// name and language index to each failure.
void expectTable (const UiTextTable& table, const Row& lengths, const Row& sums, const char* name)
{
    for (int i = 0; i < languageCount; ++i)
    {
        SCOPED_TRACE (std::string (name) + ", language " + std::to_string (i));
        EXPECT_EQ (utf16Length (table[(size_t) i]), lengths[(size_t) i]);
        EXPECT_EQ (codeUnitSum (table[(size_t) i]), sums[(size_t) i]);
    }
}

// The name is a temporary std::string; its c_str() stays valid because expectTable returns before
// the full expression ends.
TEST (TextTables, EveryUiTextHasItsLengthAndCodeUnits)
{
    for (int k = 0; k < textCount; ++k)
        expectTable (uiTextTables[(size_t) k], textLengths[k], textCodeUnitSums[k],
                     ("text " + std::to_string (k)).c_str());
}

// The font and language-name tables go through the same length-and-sum check as the UI texts, each
// under its own name in failure messages.
TEST (TextTables, FontAndLanguageNameTablesHaveTheirLengthsAndCodeUnits)
{
    expectTable (windowsFontTable, windowsFontLengths, windowsFontSums, "windows fonts");
    expectTable (otherFontTable, otherFontLengths, otherFontSums, "other fonts");
    expectTable (languageNameTable, languageNameLengths, languageNameSums, "language names");
}

// One character expected at a fixed place in one text: table selects a row of uiTextTables,
// language selects its column, and index counts characters the way juce::String::operator[] does,
// not bytes or code units.
struct CodePoint
{
    int table; // a TextId
    int language;
    int index;
    juce::juce_wchar expected;
};

class CharacteristicCodePoint : public ::testing::TestWithParam<CodePoint>
{
};

// ASSERT_LT stops the case before an index past the end is read. Streaming the text prints the
// whole translation with the failure, so a shifted position is easy to see.
TEST_P (CharacteristicCodePoint, IsInPlace)
{
    const auto& c = GetParam();
    const juce::String& text = uiTextTables[(size_t) c.table][(size_t) c.language];
    ASSERT_LT (c.index, text.length()) << text;
    EXPECT_EQ ((int) text[c.index], (int) c.expected) << text;
}

// Each position is tied to the current wording of its translation. If a translation is edited so
// that characters move, these indexes must be updated together with the length and sum rows.
INSTANTIATE_TEST_SUITE_P (Languages, CharacteristicCodePoint, ::testing::Values (
    CodePoint { textWindowTitle, languageFrench, 18, 0x00E0 },         // "a" with grave
    CodePoint { textLanguageHeading, languageFrench, 1, 0x00E9 },      // "e" with acute
    CodePoint { textClose, languageGerman, 6, 0x00DF },                // sharp s
    CodePoint { textCurrentVersion, languageGerman, 6, 0x00E4 },       // "a" with diaeresis
    CodePoint { textLanguageHeading, languageSpanish, 7, 0x00F3 },     // "o" with acute
    CodePoint { textNotConnected, languageSpanish, 12, 0x00E1 },       // "a" with acute
    CodePoint { textErrorOccurred, languageItalian, 3, 0x00E8 },       // "e" with grave
    CodePoint { textOk, languageDutch, 0, u'A' },                      // Akkoord
    CodePoint { textOk, languageRussian, 0, 0x041E },                  // Cyrillic O
    CodePoint { textOk, languageRussian, 1, 0x041A },                  // Cyrillic K
    CodePoint { textErrorOccurred, languageRussian, 0, 0x041F },      // Cyrillic Pe
    CodePoint { textCancel, languageRussian, 0, 0x041E },              // Cyrillic
    CodePoint { textLanguageHeading, languagePortuguese, 4, 0x00E7 },  // "c" with cedilla
    CodePoint { textLanguageHeading, languagePortuguese, 5, 0x00E3 },
    CodePoint { textUpdateFailed, languagePortuguese, 1, 0x00E3 },     // "a" with tilde
    CodePoint { textPleaseWait, languageSimplifiedChinese, 3, 0xFF0C }, // full-width comma
    CodePoint { textPleaseWait, languageSimplifiedChinese, 12, 0x3002 }, // ideographic full stop
    CodePoint { textOk, languageSimplifiedChinese, 0, 0x786E },        // CJK
    CodePoint { textPleaseWait, languageTraditionalChinese, 5, 0xFF0C },
    CodePoint { textClose, languageTraditionalChinese, 0, 0x95DC },    // CJK (traditional form)
    CodePoint { textCurrentVersion, languageTraditionalChinese, 13, 0x7248 }, // CJK "edition" after the digits
    CodePoint { textStart, languageKorean, 0, 0xC2DC },                // Hangul
    CodePoint { textLanguageHeading, languageKorean, 1, 0xC5B4 },      // Hangul
    CodePoint { textCancel, languageJapanese, 0, 0x30AD },             // katakana
    CodePoint { textCancel, languageJapanese, 1, 0x30E3 },
    CodePoint { textErrorOccurred, languageJapanese, 10, 0x3002 }));

// The first or a named character of each non-Latin or accented language name, plus two font names
// compared as whole strings, one from each font table.
TEST (TextTables, LanguageNamesAreWrittenInTheirOwnScripts)
{
    EXPECT_EQ (languageNameTable[languageFrench][4], (juce::juce_wchar) 0x00E7);
    EXPECT_EQ (languageNameTable[languageSpanish][4], (juce::juce_wchar) 0x00F1);
    EXPECT_EQ (languageNameTable[languageRussian][0], (juce::juce_wchar) 0x0420);
    EXPECT_EQ (languageNameTable[languagePortuguese][7], (juce::juce_wchar) 0x00EA);
    EXPECT_EQ (languageNameTable[languageSimplifiedChinese][0], (juce::juce_wchar) 0x7B80);
    EXPECT_EQ (languageNameTable[languageTraditionalChinese][0], (juce::juce_wchar) 0x7E41);
    EXPECT_EQ (languageNameTable[languageKorean][0], (juce::juce_wchar) 0xD55C);
    EXPECT_EQ (languageNameTable[languageJapanese][0], (juce::juce_wchar) 0x65E5);
    EXPECT_EQ (windowsFontTable[languageJapanese], "MS PGothic");
    EXPECT_EQ (otherFontTable[languageRussian], "Geneva CY");
}

// Every printf conversion of a text, as written ("%s", "%02s", "% s"); any other
// use of "%" is returned as "%?" so that it fails the comparison.
std::vector<std::string> conversionsOf (const juce::String& text)
{
    // Every '%' is looked at, including one inside "%%": "%%" yields two "%?" entries, because the
    // character after each '%' is not 's'.
    std::vector<std::string> found;
    const std::string utf8 = text.toStdString();
    for (size_t i = utf8.find ('%'); i != std::string::npos; i = utf8.find ('%', i + 1))
    {
        // Skips spaces and digits after the '%', so "%02s" has end at the 's' and is returned
        // whole, and "% s" likewise. "%d", or a '%' at the very end where end is npos, gives "%?".
        const size_t end = utf8.find_first_not_of (" 0123456789", i + 1);
        if (end != std::string::npos && utf8[end] == 's')
            found.push_back (utf8.substr (i, end - i + 1));
        else
            found.push_back ("%?");
    }
    return found;
}

// The conversions each text must hold, in order. The version texts hold two conversions, and
// Portuguese textUpdatingHeading writes its conversion with a space. Portuguese and Korean
// textComplete hold none.
std::vector<std::string> expectedConversions (int textId, int language)
{
    switch (textId)
    {
        case textNotConnected:
        case textUpdateHeading:
            return { "%s" };
        case textUpdatingHeading:
            return { language == languagePortuguese ? "% s" : "%s" };
        case textCurrentVersion:
        case textUpdateVersion:
            return { "%s", "%02s" };
        case textComplete:
            if (language == languagePortuguese || language == languageKorean)
                return {};
            return { "%s" };
        default:
            return {};
    }
}

// Comparing whole vectors checks the count and order of conversions as well as their spelling, so
// a swapped "%02s" and "%s" fails here.
TEST (TextTables, OnlyTheFormatTextsHoldConversions)
{
    for (int k = 0; k < textCount; ++k)
        for (int i = 0; i < languageCount; ++i)
            EXPECT_EQ (conversionsOf (uiTextTables[(size_t) k][(size_t) i]), expectedConversions (k, i))
                << "text " << k << ", language " << i;
}

// Every language writes the two version parts as "%s.%02s". The other three checks pin how
// particular translations wrap that pattern.
TEST (TextTables, VersionTextsJoinTheirDigitsWithADot)
{
    for (int i = 0; i < languageCount; ++i)
    {
        EXPECT_TRUE (uiTextTables[textCurrentVersion][(size_t) i].contains ("%s.%02s")) << i;
        EXPECT_TRUE (uiTextTables[textUpdateVersion][(size_t) i].contains ("%s.%02s")) << i;
    }
    EXPECT_TRUE (uiTextTables[textCurrentVersion][languageJapanese].contains ("Ver%s."));
    EXPECT_FALSE (uiTextTables[textUpdateVersion][languageItalian].contains ("Ver."));
    EXPECT_TRUE (uiTextTables[textUpdateVersion][languageTraditionalChinese].endsWith (juce::String::charToString (0x7248)));
}

// No space between the model name and "wordt" in Dutch, and Portuguese uses "% s" at its end: both
// are checked exactly as they stand in the tables.
TEST (TextTables, SpacingAroundTheModelNameIsAsWritten)
{
    EXPECT_TRUE (uiTextTables[textUpdatingHeading][languageDutch].contains ("%swordt"));
    EXPECT_TRUE (uiTextTables[textUpdatingHeading][languagePortuguese].endsWith ("seu% s."));
}

// Only textUnused may be empty, and containsAnyOf rejects a carriage return, line feed or tab
// anywhere in a text. The three per-language name tables must have no empty entry.
TEST (TextTables, OnlyTheUnusedTextIsEmptyAndNoTextBreaksLines)
{
    for (int k = 0; k < textCount; ++k)
        for (int i = 0; i < languageCount; ++i)
        {
            const juce::String& text = uiTextTables[(size_t) k][(size_t) i];
            EXPECT_EQ (text.isEmpty(), k == textUnused) << k << " " << i;
            EXPECT_FALSE (text.containsAnyOf ("\r\n\t")) << k << " " << i;
        }
    for (int i = 0; i < languageCount; ++i)
    {
        EXPECT_TRUE (windowsFontTable[(size_t) i].isNotEmpty());
        EXPECT_TRUE (otherFontTable[(size_t) i].isNotEmpty());
        EXPECT_TRUE (languageNameTable[(size_t) i].isNotEmpty());
    }
}

// Expands each text the way a screen would fill it, then requires fewer than 256 UTF-8 bytes,
// counted without a terminator.
TEST (TextTables, FormattedTextsFitTheScreensBuffer)
{
    for (int k = 0; k < textCount; ++k)
        for (int i = 0; i < languageCount; ++i)
        {
            // "% s" is turned into "%s" before the last replace so that it also receives the model
            // name. "%02s" becomes "99", the widest two-digit value, and it does not contain "%s",
            // so the order of that first replace does not matter.
            const juce::String formatted = uiTextTables[(size_t) k][(size_t) i]
                                               .replace ("%02s", "99").replace ("% s", "%s")
                                               .replace ("%s", uiTextTables[textModelName][(size_t) i]);
            EXPECT_LT (formatted.getNumBytesAsUTF8(), 256u) << k << " " << i;
        }
    // One exact byte count for a known text, so the under-256 bound above is measured against a
    // real value rather than passing on a count that comes out too small.
    EXPECT_EQ (uiTextTables[textComplete][languageRussian].getNumBytesAsUTF8(), 140u);
}
} // namespace
