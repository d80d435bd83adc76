#pragma once

#include <juce_graphics/juce_graphics.h>

#if ! JUCE_WINDOWS

#include <vector>

// The faces of one font file, read with FreeType. The framework makes typefaces only of
// single-face files, or of the first face of data in memory (a copy of the whole file for
// each typeface), but the usual faces with the CJK scripts come as collections (.ttc)
// that hold every region and weight of a family as a face of its own.

struct FontFileFace
{
    int index;           // the face's number in its file
    juce::String family; // such as "Noto Sans CJK JP"
    juce::String style;  // such as "Bold"
};

// Every face of the file that has outlines, in the file's order; empty when it is no
// font file.
std::vector<FontFileFace> facesInFontFile (const juce::File& file);

// What a font's height stands for in a typeface made of a face: the face's line
// ascender and descender, room for line spacing included (as the framework sizes the
// faces it reads itself), or its em box, which makes a full-width character as tall as
// the font's height.
enum class FaceHeight
{
    lineSpacing,
    emBox
};

// A typeface of the file's face `index`, which reads its glyphs from the file as the
// framework does from a single-face file; null when the file has no such face.
juce::Typeface::Ptr createFontFileFaceTypeface (const juce::File& file, int index,
                                                FaceHeight height = FaceHeight::lineSpacing);

#endif
