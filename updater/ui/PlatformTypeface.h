#pragma once

#include <juce_graphics/juce_graphics.h>

#if ! JUCE_WINDOWS

// The program names Windows desktop fonts, which other systems mostly lack, and there the
// framework draws nothing at all in a missing face. Returns `requested` (the typeface the
// framework made for `font`) when its family is installed, otherwise an installed stand-in,
// in the font's style where the stand-in has it: for the fonts of the Chinese, Korean and
// Japanese languages a face with the CJK scripts and Latin (the language's regional
// forms where installed, bold for a bold font where the face has a bold weight), for any
// other font the framework's default sans-serif.
juce::Typeface::Ptr installedTypefaceFor (const juce::Font& font, juce::Typeface::Ptr requested);

#endif
