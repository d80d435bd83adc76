#include "FontFileFaces.h"

#if ! JUCE_WINDOWS

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <memory>
#include <utility>

namespace
{
// One face of a file, opened in a FreeType library of its own (FreeType maps the file
// rather than copying it); both are released together.
class OpenFace
{
public:
    OpenFace (const juce::File& file, int index)
    {
        if (FT_Init_FreeType (&library) != 0)
        {
            library = nullptr;
            return;
        }

        if (FT_New_Face (library, file.getFullPathName().toRawUTF8(), index, &face) != 0)
            face = nullptr;
        else if (FT_Select_Charmap (face, FT_ENCODING_UNICODE) != 0 && face->num_charmaps > 0)
            FT_Set_Charmap (face, face->charmaps[0]);
    }

    ~OpenFace()
    {
        if (face != nullptr)
            FT_Done_Face (face);

        if (library != nullptr)
            FT_Done_FreeType (library);
    }

    FT_Face get() const { return face; }

    // Outlines, and an ascender above the descender to scale them by.
    bool hasOutlines() const
    {
        return face != nullptr && FT_IS_SCALABLE (face) && face->ascender > face->descender;
    }

    // The height that a font's height stands for, in font units, and the ascent within
    // it: the line ascender and descender, or the typographic ones, which span the em
    // box in the usual CJK faces.
    std::pair<float, float> heightAndAscent (FaceHeight height) const
    {
        if (height == FaceHeight::emBox)
            if (const auto* os2 = static_cast<const TT_OS2*> (FT_Get_Sfnt_Table (face, FT_SFNT_OS2)))
                if (os2->version != 0xFFFF && os2->sTypoAscender > os2->sTypoDescender)
                    return { (float) (os2->sTypoAscender - os2->sTypoDescender), (float) os2->sTypoAscender };

        return { (float) (face->ascender - face->descender), (float) face->ascender };
    }

    // FreeType leaves the names null when the face has none.
    juce::String family() const { return juce::String (juce::CharPointer_UTF8 (face->family_name != nullptr ? face->family_name : "")); }
    juce::String style() const { return juce::String (juce::CharPointer_UTF8 (face->style_name != nullptr ? face->style_name : "")); }

private:
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    JUCE_DECLARE_NON_COPYABLE (OpenFace)
};

// Builds a glyph's path from its outline in font units, scaled so that the face's
// height is 1 and flipped so that y grows downwards.
class OutlinePath
{
public:
    explicit OutlinePath (float scaleToUse) : scale (scaleToUse) {}

    bool build (FT_Outline& outline)
    {
        static const FT_Outline_Funcs steps { moveTo, lineTo, conicTo, cubicTo, 0, 0 };

        if (FT_Outline_Decompose (&outline, &steps, this) != 0)
            return false;

        path.closeSubPath();
        return true;
    }

    juce::Path path;

private:
    const float scale;

    juce::Point<float> toPoint (const FT_Vector* v) const
    {
        return { scale * (float) v->x, -scale * (float) v->y };
    }

    static OutlinePath& self (void* user) { return *static_cast<OutlinePath*> (user); }

    static int moveTo (const FT_Vector* to, void* user)
    {
        auto& p = self (user);
        p.path.closeSubPath(); // every contour of an outline is closed
        p.path.startNewSubPath (p.toPoint (to));
        return 0;
    }

    static int lineTo (const FT_Vector* to, void* user)
    {
        auto& p = self (user);
        p.path.lineTo (p.toPoint (to));
        return 0;
    }

    static int conicTo (const FT_Vector* control, const FT_Vector* to, void* user)
    {
        auto& p = self (user);
        p.path.quadraticTo (p.toPoint (control), p.toPoint (to));
        return 0;
    }

    static int cubicTo (const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user)
    {
        auto& p = self (user);
        p.path.cubicTo (p.toPoint (control1), p.toPoint (control2), p.toPoint (to));
        return 0;
    }
};

// Glyphs are loaded on first use, unscaled and unhinted, as the framework loads those of
// the faces it finds itself. A character the face lacks gets the face's missing-glyph
// shape, as there. (The collections used here have no kerning table, the only kerning
// that the framework reads.)
class FontFileFaceTypeface : public juce::CustomTypeface
{
public:
    // face: open, with outlines.
    FontFileFaceTypeface (std::unique_ptr<OpenFace> openFace, FaceHeight height)
        : face (std::move (openFace)),
          unitsPerHeight (face->heightAndAscent (height).first)
    {
        setCharacteristics (face->family(), face->style(), face->heightAndAscent (height).second / unitsPerHeight, L' ');
    }

    bool loadGlyphIfPossible (juce::juce_wchar character) override
    {
        auto* f = face->get();
        const auto glyphIndex = FT_Get_Char_Index (f, (FT_ULong) character);

        if (FT_Load_Glyph (f, glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING) != 0
            || f->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return false;

        OutlinePath outline (1.0f / unitsPerHeight);

        if (! outline.build (f->glyph->outline))
            return false;

        addGlyph (character, outline.path, (float) f->glyph->metrics.horiAdvance / unitsPerHeight);
        return true;
    }

private:
    const std::unique_ptr<OpenFace> face;
    const float unitsPerHeight;
};
} // namespace

std::vector<FontFileFace> facesInFontFile (const juce::File& file)
{
    std::vector<FontFileFace> faces;
    long count = 1;

    for (int index = 0; index < count; ++index)
    {
        const OpenFace face (file, index);

        if (face.get() == nullptr)
            break;

        count = face.get()->num_faces;

        if (face.hasOutlines())
            faces.push_back ({ index, face.family(), face.style() });
    }

    return faces;
}

juce::Typeface::Ptr createFontFileFaceTypeface (const juce::File& file, int index, FaceHeight height)
{
    auto face = std::make_unique<OpenFace> (file, index);

    if (! face->hasOutlines())
        return nullptr;

    return new FontFileFaceTypeface (std::move (face), height);
}

#endif
