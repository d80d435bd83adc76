// formatText: "%s" with the flags and widths the screen texts use, counted in UTF-8
// bytes, and a result that never passes 255 bytes nor ends in a cut character.

#include "MainComponent.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Each case is one call of formatText with four arguments; name is used as the test's name, so it
// may hold only letters, digits and underscores.
struct FormatCase
{
    const char* name;
    std::string format;
    std::string a1, a2, a3, a4;
    std::string expected;
};

class FormatText : public ::testing::TestWithParam<FormatCase>
{
};

// Builds the text from its bytes with an explicit length, so the multibyte sequences below are
// read as UTF-8.
juce::String utf8 (const std::string& text) { return juce::String::fromUTF8 (text.data(), (int) text.size()); }

TEST_P (FormatText, GivesTheExpectedText)
{
    const auto& c = GetParam();
    // All four arguments are passed on every case; conversions beyond them take empty text and any
    // extra arguments go unused.
    const auto result = MainComponent::formatText (utf8 (c.format), utf8 (c.a1), utf8 (c.a2), utf8 (c.a3), utf8 (c.a4));

    EXPECT_EQ (result.toStdString(), c.expected);
    // The 255-byte cap is checked on every result, not only on the cases built to reach it.
    EXPECT_LE (result.getNumBytesAsUTF8(), 255u);
}

// The cut cases pad with n ASCII bytes so that a multibyte character straddles byte 255: as (253)
// plus a two-byte character is exactly 255 bytes and is kept, while as (254) plus one needs 256,
// so the whole character is dropped and 254 bytes remain.
const std::string as (size_t n) { return std::string (n, 'a'); }
const std::string twoByte = "\xC3\xA9";           // é
const std::string threeByte = "\xE3\x81\x82";     // あ
const std::string fourByte = "\xF0\x9F\x8E\xB5";  // a musical note

// A "0" flag pads even string arguments with zeros ("5" under "%02s" gives "05", empty gives
// "00"), and widths count bytes, so one two-byte character under "%03s" gets a single zero.
INSTANTIATE_TEST_SUITE_P (Cases, FormatText, ::testing::Values (
    FormatCase { "VersionDigits", "%s.%02s", "1", "5", "", "", "1.05" },
    FormatCase { "VersionOfTwoDigits", "Ver. %s.%02s", "1", "12", "", "", "Ver. 1.12" },
    FormatCase { "EmptyVersionDigits", "%s.%02s", "", "", "", "", ".00" },
    FormatCase { "ErrorIdPadded", "%04s", "E21", "", "", "", "0E21" },
    FormatCase { "ErrorIdAlreadyWide", "%04s", "12345", "", "", "", "12345" },
    FormatCase { "SpaceFlagAddsNothing", "Atualizando o firmware do seu% s.", "QRV-150", "", "", "", "Atualizando o firmware do seuQRV-150." },
    FormatCase { "SpacePadding", "[%5s]", "ab", "", "", "", "[   ab]" },
    FormatCase { "LeftAligned", "[%-5s]", "ab", "", "", "", "[ab   ]" },
    FormatCase { "WidthCountsBytes", "%03s", twoByte, "", "", "", "0" + twoByte },
    FormatCase { "Percent", "%s%% done", "50", "", "", "", "50% done" },
    FormatCase { "StrayPercentAtTheEnd", "100%", "x", "", "", "", "100%" },
    FormatCase { "StrayPercentWithWidthAtTheEnd", "%s %04", "x", "", "", "", "x %04" },
    FormatCase { "UnknownConversionKeptAndTakesNoArgument", "%d and %s", "x", "", "", "", "%d and x" },
    FormatCase { "ArgumentsBeyondTheConversionsAreIgnored", "no conversion", "a", "b", "c", "d", "no conversion" },
    FormatCase { "ConversionsBeyondTheArgumentsAreEmpty", "%s%s%s%s|%s|", "a", "b", "c", "d", "abcd||" },
    FormatCase { "NonAsciiFormatAndArgument", "\xE7\x8F\xBE\xE5\x9C\xA8: Ver%s.%02s", "1", "2", "", "", "\xE7\x8F\xBE\xE5\x9C\xA8: Ver1.02" },
    FormatCase { "LongResultCutAt255Bytes", "%s%s", as (200), std::string (100, 'b'), "", "", as (200) + std::string (55, 'b') },
    FormatCase { "LongFormatCutAt255Bytes", as (300), "", "", "", "", as (255) },
    FormatCase { "HugeWidthCutAt255Bytes", "%999999999999999999999s", "x", "", "", "", std::string (255, ' ') },
    FormatCase { "TwoByteCharacterThatFitsIsKept", "%s", as (253) + twoByte, "", "", "", as (253) + twoByte },
    FormatCase { "TwoByteCharacterCutIsDropped", "%s", as (254) + twoByte, "", "", "", as (254) },
    FormatCase { "ThreeByteCharacterCutIsDropped", "%s", as (253) + threeByte, "", "", "", as (253) },
    FormatCase { "FourByteCharacterCutIsDropped", "%s", as (252) + fourByte + "z", "", "", "", as (252) },
    FormatCase { "CutInTheFormat", as (254) + threeByte, "", "", "", "", as (254) }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace
