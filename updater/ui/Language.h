// The program's twelve user-interface languages. The index orders every
// per-language array: the text tables, the loader's fields and the language list.
#pragma once

#include <cstdint>

enum Language : int
{
    languageEnglish = 0,
    languageFrench,
    languageGerman,
    languageSpanish,
    languageItalian,
    languageDutch,
    languageRussian,
    languagePortuguese,
    languageSimplifiedChinese,
    languageTraditionalChinese,
    languageKorean,
    languageJapanese,
    languageCount // also "no language chosen yet"
};

// The Windows language identifier of each language, in Language order. Detection
// compares only the low byte (the primary language); both Chinese entries share 0x04.
constexpr std::uint16_t languageIdTable[languageCount] = {
    0x0409, 0x040C, 0x0407, 0x040A, 0x0410, 0x0413,
    0x0419, 0x0816, 0x0804, 0x0404, 0x0412, 0x0411,
};
