#include "TxtLoader.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

TxtLoader* TxtLoader::instance = nullptr;

namespace
{
constexpr int lowByte (int id) { return id & 0xFF; }

constexpr int chineseLowByte = 0x04;

// Chinese is told apart by the full identifier: PRC is Simplified; Taiwan, Hong
// Kong SAR, Macao SAR, Singapore and "Chinese Traditional" are Traditional.
int chineseLanguageFor (int langId)
{
    switch (langId)
    {
        case 0x0804:
            return languageSimplifiedChinese;
        case 0x0404:
        case 0x0C04:
        case 0x1404:
        case 0x1004:
        case 0x7C04:
            return languageTraditionalChinese;
        default:
            return -1;
    }
}

// ASCII only, independent of the C library's current locale.
char asciiLower (char c) { return (c >= 'A' && c <= 'Z') ? (char) (c - 'A' + 'a') : c; }

// Two-character comparison that ignores letter case.
bool equalsIgnoringCase (const char* a, const char* b)
{
    return asciiLower (a[0]) == asciiLower (b[0]) && asciiLower (a[1]) == asciiLower (b[1]);
}

// The first language whose id has this low byte, or -1.
int firstLanguageWithLowByte (int low)
{
    for (int i = 0; i < languageCount; ++i)
        if (lowByte (languageIdTable[i]) == low)
            return i;
    return -1;
}
} // namespace

TxtLoader* TxtLoader::getInstance()
{
    if (instance == nullptr)
        createInstance();
    return instance;
}

void TxtLoader::createInstance()
{
    if (instance != nullptr)
        return;

    // Stored first: detection reaches the object through the class-wide pointer.
    instance = new TxtLoader();
    const int detected = detectLanguage();
    if (detected >= 0 && detected < languageCount)
    {
        instance->language = detected;
        instance->load (loadTexts);
    }
}

void TxtLoader::deleteInstance()
{
    if (instance == nullptr)
        return;
    delete instance;
    instance = nullptr;
}

int TxtLoader::detectLanguage()
{
    // Without the singleton there is nothing to mark: English.
    if (instance == nullptr)
        return languageEnglish;

    TxtLoader& self = *instance;
    self.installed[languageEnglish] = true;
    for (int i = 1; i < languageCount; ++i)
        self.installed[i] = false;

    EnumSystemLocalesA (enumLocaleProc, LCID_INSTALLED);

    const int userId = GetUserDefaultLangID();
    const int low = lowByte (userId);
    const int candidate = (low == chineseLowByte) ? chineseLanguageFor (userId)
                                                  : firstLanguageWithLowByte (low);
    if (candidate < 0 || ! self.installed[candidate])
        return languageEnglish;
    return candidate;
}

int TXTLOADER_CALLBACK TxtLoader::enumLocaleProc (char* localeString)
{
    if (localeString == nullptr)
        return FALSE;

    // Identifiers shorter than two characters name no language.
    const size_t length = std::strlen (localeString);
    if (length < 2)
        return TRUE;
    const char* tail = localeString + length - 2;

    for (int i = 1; i < languageCount; ++i)
    {
        char digits[3];
        std::snprintf (digits, sizeof (digits), "%02x", lowByte (languageIdTable[i]));
        if (equalsIgnoringCase (tail, digits))
            getInstance()->installed[i] = true;
    }
    return TRUE;
}

TxtLoader::TxtLoader()
{
    load (loadWindowsFonts);
    load (loadLanguageNames);
}

TxtLoader::~TxtLoader() = default;

void TxtLoader::load (int kind)
{
    switch (kind)
    {
        case loadWindowsFonts:
            for (int i = 0; i < languageCount; ++i)
                fontNames[i] = windowsFontTable[(size_t) i];
            break;
        case loadOtherFonts:
            for (int i = 0; i < languageCount; ++i)
                fontNames[i] = otherFontTable[(size_t) i];
            break;
        case loadLanguageNames:
            for (int i = 0; i < languageCount; ++i)
                languageNames[i] = languageNameTable[(size_t) i];
            break;
        case loadTexts:
            // Only with a chosen language; anything else loads nothing.
            if (language >= 0 && language < languageCount)
                for (int k = 0; k < textCount; ++k)
                    texts[k] = uiTextTables[(size_t) k][(size_t) language];
            break;
        default:
            break; // unknown kinds change nothing
    }
}

const juce::String& TxtLoader::getText (int id) const
{
    return (id >= 0 && id < textCount) ? texts[id] : emptyText;
}

const juce::String& TxtLoader::getLanguageName (int i) const
{
    return (i >= 0 && i < languageCount) ? languageNames[i] : emptyText;
}

const juce::String& TxtLoader::getFontName (int i) const
{
    return (i >= 0 && i < languageCount) ? fontNames[i] : emptyText;
}

const juce::String& TxtLoader::getCurrentFontName() const
{
    return getFontName (language);
}

void TxtLoader::setLanguage (int i)
{
    if (i < 0 || i >= languageCount)
        return;
    language = i;
    load (loadTexts);
}
