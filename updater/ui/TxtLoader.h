// The user-interface language of the program: detects it from the system at
// creation, then hands out the texts and font of the current language and the
// names and fonts of all languages. One instance per process, on the message thread.
#pragma once

#include "TextTables.h"

#include <juce_core/juce_core.h>

// The calling convention of a LOCALE_ENUMPROCA callback.
#if defined(_WIN32) && !defined(_WIN64)
 #define TXTLOADER_CALLBACK __stdcall
#else
 #define TXTLOADER_CALLBACK
#endif

enum LoadKind : int
{
    loadWindowsFonts = 0,
    loadOtherFonts,
    loadLanguageNames,
    loadTexts
};

class TxtLoader
{
public:
    static TxtLoader* instance;

    // The singleton; created (and the language detected) on first use.
    static TxtLoader* getInstance();
    static void createInstance();
    static void deleteInstance();

    // Marks the installed languages on the singleton and returns the language to use.
    static int detectLanguage();

    // EnumSystemLocalesA callback: marks the language whose id ends in the locale's
    // last two hex digits as installed. Returns FALSE (0) only for a null string.
    static int TXTLOADER_CALLBACK enumLocaleProc (char* localeString);

    TxtLoader();
    virtual ~TxtLoader();

    void load (int kind);

    // texts[id] of the current language; emptyText for an id outside 0..19.
    const juce::String& getText (int id) const;
    // emptyText for an index outside 0..11.
    const juce::String& getLanguageName (int i) const;
    const juce::String& getFontName (int i) const;
    // The current language's font; emptyText while no language is chosen.
    const juce::String& getCurrentFontName() const;

    // Makes i (0..11) the current language and loads its texts; any other i is ignored.
    void setLanguage (int i);

    int language = languageCount;

private:
    juce::String emptyText;

public:
    bool installed[languageCount] = {};

private:
    juce::String fontNames[languageCount];
    juce::String languageNames[languageCount];
    juce::String texts[textCount];

    JUCE_DECLARE_NON_COPYABLE (TxtLoader)
};
