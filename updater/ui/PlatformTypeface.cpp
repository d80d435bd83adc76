#include "PlatformTypeface.h"

#if ! JUCE_WINDOWS

#include "TextTables.h"

namespace
{
// Scanning the font folders is slow, and the program installs no fonts while it runs.
const juce::StringArray& installedFamilies()
{
    static const auto families = juce::Font::findAllTypefaceNames();
    return families;
}

bool isInstalled (const juce::String& family)
{
    return family.isNotEmpty() && installedFamilies().contains (family);
}

// The first installed family whose name starts with the prefix; "" when none does.
juce::String installedFamilyStartingWith (const juce::String& prefix)
{
    for (const auto& family : installedFamilies())
        if (family.startsWith (prefix))
            return family;

    return {};
}

// The language whose font, in either font table, is the family, when that language is
// written in CJK scripts (the languages from Simplified Chinese on); -1 otherwise.
int cjkLanguageOf (const juce::String& family)
{
    for (int language = languageSimplifiedChinese; language < languageCount; ++language)
        if (family == windowsFontTable[(size_t) language] || family == otherFontTable[(size_t) language])
            return language;

    return -1;
}

// The region's family of the CJK collection when the framework lists it (glyph forms differ
// by region), else any family of that collection; "" when none is listed.
juce::String listedCjkFamilyFor (int language)
{
    static const char* const regions[] = { "SC", "TC", "KR", "JP" }; // from Simplified Chinese on
    const juce::String collection ("Noto Sans CJK");

    // Families are sorted, so a family comes before its variants ("... Bold", "... Mono").
    for (const auto& prefix : { collection + " " + regions[language - languageSimplifiedChinese], collection })
    {
        const auto family = installedFamilyStartingWith (prefix);

        if (family.isNotEmpty())
            return family;
    }

    return {};
}

// TrueType, OpenType or collection data (the framework's reader does not survive others).
bool hasFontSignature (const juce::MemoryBlock& data)
{
    if (data.getSize() < 12)
        return false;

    const auto tag = juce::ByteOrder::bigEndianInt (data.getData());
    return tag == 0x00010000 || tag == 0x74746366 /* ttcf */ || tag == 0x4F54544F /* OTTO */
        || tag == 0x74727565 /* true */;
}

// The framework lists only single-face font files, but the usual faces with the CJK scripts
// and Latin come as collections (.ttc). The first face of the first such collection found
// in the font folders, read once; null when there is none.
juce::Typeface::Ptr cjkCollectionTypeface()
{
    static const auto typeface = [] () -> juce::Typeface::Ptr
    {
        const juce::File folders[] = { juce::File ("/usr/share/fonts"), juce::File ("/usr/local/share/fonts"),
                                       juce::File ("~/.local/share/fonts"), juce::File ("~/.fonts") };

        for (const auto* fileName : { "NotoSansCJK-Regular.ttc", "wqy-microhei.ttc" })
            for (const auto& folder : folders)
                for (const auto& entry : juce::RangedDirectoryIterator (folder, true, fileName))
                {
                    juce::MemoryBlock data;

                    if (entry.getFile().loadFileAsData (data) && hasFontSignature (data))
                        return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
                }

        return nullptr;
    }();

    return typeface;
}

const juce::String& defaultSansFamily()
{
    static const auto family = juce::Font::getDefaultTypefaceForFont (
        juce::Font (juce::Font::getDefaultSansSerifFontName(), 10.0f, juce::Font::plain))->getName();
    return family;
}

// The wanted style when the family has it (some families call italic "Oblique"), else its
// first style, the regular one where it exists.
juce::String styleIn (const juce::String& family, const juce::String& wanted)
{
    const auto styles = juce::Font::findAllTypefaceStyles (family);

    for (const auto& style : { wanted, wanted.replace ("Italic", "Oblique") })
        if (styles.contains (style, true))
            return style;

    return styles[0];
}

juce::Typeface::Ptr createInStyleOf (const juce::Font& font, const juce::String& family)
{
    juce::Font substitute (font);
    substitute.setTypefaceName (family);
    substitute.setTypefaceStyle (styleIn (family, font.getTypefaceStyle()));
    return juce::Typeface::createSystemTypefaceFor (substitute);
}

// A face with the language's CJK script and Latin, in the font's style where it can be;
// at last one with the Chinese and Japanese scripts only. Null when none is installed.
juce::Typeface::Ptr cjkTypefaceFor (const juce::Font& font, int language)
{
    const auto listed = listedCjkFamilyFor (language);

    if (listed.isNotEmpty())
        return createInStyleOf (font, listed);

    if (auto collection = cjkCollectionTypeface())
        return collection;

    if (isInstalled ("Droid Sans Fallback"))
        return createInStyleOf (font, "Droid Sans Fallback");

    return nullptr;
}
} // namespace

juce::Typeface::Ptr installedTypefaceFor (const juce::Font& font, juce::Typeface::Ptr requested)
{
    // A face the framework found carries its family's name; a missing one has none.
    if (requested != nullptr && isInstalled (requested->getName()))
        return requested;

    const int language = cjkLanguageOf (font.getTypefaceName());

    if (language >= 0)
        if (auto cjk = cjkTypefaceFor (font, language))
            return cjk;

    if (defaultSansFamily().isEmpty()) // no font installed at all
        return requested;

    return createInStyleOf (font, defaultSansFamily());
}

#endif
