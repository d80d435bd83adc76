#include "TabAdvanceTypeface.h"

#if JUCE_WINDOWS

#include "PlatformApi.h"

namespace
{
// The typeface's missing glyph (glyph 0) advance over its line height, the unit in which
// the framework's GDI typeface gives advances; 0 when GDI cannot measure it. Selected
// as the framework selects the face: by name, weight and slant, at a large size so that
// rounding does not matter.
float missingGlyphAdvance (const juce::Typeface& typeface)
{
    LOGFONTW logFont {};
    logFont.lfHeight = -2048;
    logFont.lfWeight = typeface.getStyle().contains ("Bold") ? FW_BOLD : FW_NORMAL;
    logFont.lfItalic = (BYTE) (typeface.getStyle().contains ("Italic") ? TRUE : FALSE);
    logFont.lfCharSet = DEFAULT_CHARSET;
    logFont.lfOutPrecision = OUT_OUTLINE_PRECIS;
    logFont.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    logFont.lfQuality = PROOF_QUALITY;
    logFont.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    typeface.getName().copyToUTF16 (reinterpret_cast<juce::CharPointer_UTF16::CharType*> (logFont.lfFaceName),
                                    sizeof (logFont.lfFaceName));

    float advance = 0.0f;
    HDC context = CreateCompatibleDC (nullptr);
    HFONT font = CreateFontIndirectW (&logFont);

    if (context != nullptr && font != nullptr)
    {
        const HGDIOBJ previous = SelectObject (context, font);
        const MAT2 identity { { 0, 1 }, { 0, 0 }, { 0, 0 }, { 0, 1 } };
        GLYPHMETRICS metrics {};
        TEXTMETRICW textMetrics {};

        if (GetTextMetricsW (context, &textMetrics) && textMetrics.tmHeight > 0
            && GetGlyphOutlineW (context, 0, GGO_METRICS | GGO_GLYPH_INDEX, &metrics, 0, nullptr, &identity) != GDI_ERROR)
            advance = (float) metrics.gmCellIncX / (float) textMetrics.tmHeight;

        SelectObject (context, previous);
    }

    if (font != nullptr)
        DeleteObject (font);
    if (context != nullptr)
        DeleteDC (context);
    return advance;
}

bool tabHasAdvance (juce::Typeface& typeface)
{
    return typeface.getStringWidth ("\t") > 0.0f;
}

// The wrapped typeface with one change: a tab that it gives no advance is advanced by
// tabAdvance, and what follows it on the line moves along.
class TabAdvanceTypeface final : public juce::Typeface
{
public:
    TabAdvanceTypeface (juce::Typeface::Ptr wrapped, float advance)
        : juce::Typeface (wrapped->getName(), wrapped->getStyle()), inner (std::move (wrapped)), tabAdvance (advance)
    {
    }

    float getAscent() const override { return inner->getAscent(); }
    float getDescent() const override { return inner->getDescent(); }
    float getHeightToPointsFactor() const override { return inner->getHeightToPointsFactor(); }
    bool isSuitableForFont (const juce::Font& font) const override { return inner->isSuitableForFont (font); }
    bool isHinted() const override { return inner->isHinted(); }

    float getStringWidth (const juce::String& text) override
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        getGlyphPositions (text, glyphs, offsets);
        return offsets.isEmpty() ? 0.0f : offsets.getLast();
    }

    // The GDI typeface gives one glyph for each UTF-16 unit of the text, and offsets one
    // longer: where each glyph starts, then where the last one ends.
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& offsets) override
    {
        inner->getGlyphPositions (text, glyphs, offsets);
        const auto* units = text.toUTF16().getAddress();
        const auto unitCount = juce::CharPointer_UTF16::getBytesRequiredFor (text.getCharPointer()) / sizeof (*units);

        if ((size_t) offsets.size() != unitCount + 1)
            return;

        float shift = 0.0f;

        for (int i = 0; i < offsets.size(); ++i)
        {
            const float start = offsets[i];
            offsets.set (i, start + shift);

            if (i + 1 < offsets.size() && units[i] == '\t' && offsets[i + 1] <= start)
                shift += tabAdvance;
        }
    }

    bool getOutlineForGlyph (int glyph, juce::Path& path) override { return inner->getOutlineForGlyph (glyph, path); }

    juce::EdgeTable* getEdgeTableForGlyph (int glyph, const juce::AffineTransform& transform, float fontHeight) override
    {
        return inner->getEdgeTableForGlyph (glyph, transform, fontHeight);
    }

private:
    const juce::Typeface::Ptr inner;
    const float tabAdvance;
};
} // namespace

juce::Typeface::Ptr withTabAdvance (juce::Typeface::Ptr typeface)
{
    if (typeface == nullptr || tabHasAdvance (*typeface))
        return typeface;

    const float advance = missingGlyphAdvance (*typeface);
    return advance > 0.0f ? new TabAdvanceTypeface (typeface, advance) : typeface;
}

#endif
