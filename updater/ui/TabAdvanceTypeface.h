#pragma once

#include <juce_graphics/juce_graphics.h>

#if JUCE_WINDOWS

// Built with MinGW, the framework measures and draws text on Windows through GDI (its
// DirectWrite path is left out there), and GDI gives a character that the face has no
// glyph for no advance at all, where the framework's other text paths (FreeType,
// DirectWrite) advance it by the face's missing glyph. Few faces have a glyph for the
// tab, so the error-ID line "Error ID:<tab>0x0E21" would read "Error ID:0x0E21".
// Returns `typeface` when it gives the tab an advance, otherwise a typeface that draws
// as it does but advances the tab by the face's missing glyph.
juce::Typeface::Ptr withTabAdvance (juce::Typeface::Ptr typeface);

#endif
