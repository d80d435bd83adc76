// The compiled-in texts of the user interface: font names, language names and the
// twenty UI texts, each as one table of twelve entries in Language order.
#pragma once

#include "Language.h"

#include <juce_core/juce_core.h>

#include <array>

enum TextId : int
{
    textUnused = 0,
    textProductFamily,
    textModelName,
    textWindowTitle,
    textOk,
    textStart,
    textCancel,
    textClose,
    textLanguageHeading,
    textLanguagePrompt,
    textFileError,
    textNotConnected,     // "%s" = model name
    textUpdateHeading,    // "%s" = model name
    textCurrentVersion,   // "%s.%02s" = version digits
    textUpdateVersion,    // "%s.%02s" = version digits
    textUpdatingHeading,  // "%s" = model name
    textPleaseWait,
    textComplete,         // "%s" = model name (none in Portuguese and Korean)
    textErrorOccurred,
    textUpdateFailed,
    textCount
};

// One text in each of the twelve languages, indexed by Language.
using UiTextTable = std::array<juce::String, languageCount>;

extern const UiTextTable windowsFontTable;
extern const UiTextTable otherFontTable;
extern const UiTextTable languageNameTable;

// uiTextTables[id][language], id a TextId.
extern const std::array<UiTextTable, textCount> uiTextTables;
