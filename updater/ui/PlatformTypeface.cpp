#include "PlatformTypeface.h"

#if ! JUCE_WINDOWS

#include "FontFileFaces.h"
#include "TextTables.h"

#include <vector>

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

// The region's family of the Noto Sans CJK collection (glyph forms differ by region),
// from Simplified Chinese on.
juce::String cjkRegionFamily (int language)
{
    static const char* const regions[] = { "SC", "TC", "KR", "JP" };
    return juce::String ("Noto Sans CJK ") + regions[language - languageSimplifiedChinese];
}

struct CollectionFace
{
    juce::File file;
    FontFileFace face;
};

// The faces of the usual collections with the CJK scripts and Latin found in the font
// folders, read once: each region of Noto Sans CJK in its regular and bold weight, and
// WenQuanYi Micro Hei, which has one weight.
const std::vector<CollectionFace>& cjkCollectionFaces()
{
    static const auto faces = []
    {
        const juce::File folders[] = { juce::File ("/usr/share/fonts"), juce::File ("/usr/local/share/fonts"),
                                       juce::File ("~/.local/share/fonts"), juce::File ("~/.fonts") };
        std::vector<CollectionFace> found;

        for (const auto* fileName : { "NotoSansCJK-Regular.ttc", "NotoSansCJK-Bold.ttc", "wqy-microhei.ttc" })
            for (const auto& folder : folders)
                for (const auto& entry : juce::RangedDirectoryIterator (folder, true, fileName))
                    for (const auto& face : facesInFontFile (entry.getFile()))
                        found.push_back ({ entry.getFile(), face });

        return found;
    }();

    return faces;
}

// The face of the family in the font's weight (Windows draws bold CJK text bold), else
// the family's first face; null when no collection has the family.
const CollectionFace* collectionFaceFor (const juce::Font& font, const juce::String& family)
{
    const juce::String weight (font.isBold() ? "Bold" : "Regular");
    const CollectionFace* first = nullptr;

    for (const auto& candidate : cjkCollectionFaces())
    {
        if (candidate.face.family != family)
            continue;

        if (candidate.face.style == weight)
            return &candidate;

        if (first == nullptr)
            first = &candidate;
    }

    return first;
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

// Sized as the language's Windows face draws: the Japanese texts' face is as tall as its
// em box, so its characters are as tall as the font's height; the Chinese and Korean
// texts' faces have room for line spacing within that height, as the stand-ins' line
// metrics do.
FaceHeight faceHeightFor (int language)
{
    return language == languageJapanese ? FaceHeight::emBox : FaceHeight::lineSpacing;
}

juce::Typeface::Ptr createFromCollection (const juce::Font& font, const juce::String& family, int language)
{
    if (const auto* collection = collectionFaceFor (font, family))
        return createFontFileFaceTypeface (collection->file, collection->face.index, faceHeightFor (language));

    return nullptr;
}

// A face with the language's CJK script and Latin, in the font's style where it can be:
// the region's own face before another region's; at last one with the Chinese and
// Japanese scripts only. Null when none is installed.
juce::Typeface::Ptr cjkTypefaceFor (const juce::Font& font, int language)
{
    // Families are sorted, so a family comes before its variants ("... Bold", "... Mono").
    const auto listedRegion = installedFamilyStartingWith (cjkRegionFamily (language));

    if (listedRegion.isNotEmpty())
        return createInStyleOf (font, listedRegion);

    if (auto region = createFromCollection (font, cjkRegionFamily (language), language))
        return region;

    const auto listedOtherRegion = installedFamilyStartingWith ("Noto Sans CJK");

    if (listedOtherRegion.isNotEmpty())
        return createInStyleOf (font, listedOtherRegion);

    if (auto microHei = createFromCollection (font, "WenQuanYi Micro Hei", language))
        return microHei;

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
