/*
 * Maps POSIX locale names to Windows language identifiers through a fixed table, and lists the
 * identifiers whose locales the C library can load. A name is cut down to its language and
 * territory, matched against the table without regard to ASCII case, and falls back to the
 * language's first entry and then to englishUnitedStates. installedPosixLangIds probes each table
 * entry with newlocale, tried first with a ".UTF-8" codeset and then bare. It then adds the user's
 * locale from the environment, always keeping englishUnitedStates first and each identifier once.
 */
#include "PosixLocale.h"

#include <algorithm>
#include <cstdlib>
#include <locale.h>

namespace winport
{
namespace
{
constexpr std::uint16_t englishUnitedStates = 0x0409;

// One table row; rows of the same language sit together so that the first one met serves as that
// language's fallback.
struct LocaleMapping
{
    const char* language;
    const char* territory; // the first entry of a language is its default
    std::uint16_t langId;
};

// Windows language identifiers of common POSIX language_TERRITORY pairs.
constexpr LocaleMapping localeMappings[] = {
    { "en", "US", 0x0409 }, { "en", "GB", 0x0809 }, { "en", "AU", 0x0C09 },
    { "en", "CA", 0x1009 }, { "en", "NZ", 0x1409 }, { "en", "IE", 0x1809 },
    { "en", "ZA", 0x1C09 }, { "en", "IN", 0x4009 }, { "en", "SG", 0x4809 },
    { "fr", "FR", 0x040C }, { "fr", "BE", 0x080C }, { "fr", "CA", 0x0C0C },
    { "fr", "CH", 0x100C }, { "fr", "LU", 0x140C }, { "fr", "MC", 0x180C },
    { "de", "DE", 0x0407 }, { "de", "CH", 0x0807 }, { "de", "AT", 0x0C07 },
    { "de", "LU", 0x1007 }, { "de", "LI", 0x1407 },
    { "es", "ES", 0x0C0A }, { "es", "MX", 0x080A }, { "es", "GT", 0x100A },
    { "es", "CR", 0x140A }, { "es", "PA", 0x180A }, { "es", "DO", 0x1C0A },
    { "es", "VE", 0x200A }, { "es", "CO", 0x240A }, { "es", "PE", 0x280A },
    { "es", "AR", 0x2C0A }, { "es", "EC", 0x300A }, { "es", "CL", 0x340A },
    { "es", "UY", 0x380A }, { "es", "PY", 0x3C0A }, { "es", "BO", 0x400A },
    { "es", "SV", 0x440A }, { "es", "HN", 0x480A }, { "es", "NI", 0x4C0A },
    { "es", "PR", 0x500A }, { "es", "US", 0x540A },
    { "it", "IT", 0x0410 }, { "it", "CH", 0x0810 },
    { "nl", "NL", 0x0413 }, { "nl", "BE", 0x0813 },
    { "ru", "RU", 0x0419 }, { "ru", "MD", 0x0819 },
    { "pt", "BR", 0x0416 }, { "pt", "PT", 0x0816 },
    { "zh", "CN", 0x0804 }, { "zh", "TW", 0x0404 }, { "zh", "HK", 0x0C04 },
    { "zh", "SG", 0x1004 }, { "zh", "MO", 0x1404 },
    { "ko", "KR", 0x0412 },
    { "ja", "JP", 0x0411 },
    // A few more, so that their users are told apart from English ones.
    { "pl", "PL", 0x0415 }, { "sv", "SE", 0x041D }, { "da", "DK", 0x0406 },
    { "fi", "FI", 0x040B }, { "nb", "NO", 0x0414 }, { "cs", "CZ", 0x0405 },
    { "hu", "HU", 0x040E }, { "el", "GR", 0x0408 }, { "tr", "TR", 0x041F },
    { "uk", "UA", 0x0422 }, { "ar", "SA", 0x0401 }, { "he", "IL", 0x040D },
};

// Folds only ASCII letters, so the result does not depend on the process's current locale.
char asciiLower (char c) { return (c >= 'A' && c <= 'Z') ? (char) (c - 'A' + 'a') : c; }

// The size check comes first because std::equal walks only a's length and would read past a
// shorter b.
bool equalsIgnoringCase (const std::string& a, const char* b)
{
    const std::string bText (b);
    return a.size() == bText.size()
           && std::equal (a.begin(), a.end(), bText.begin(),
                          [] (char x, char y) { return asciiLower (x) == asciiLower (y); });
}

// Splits "language[_territory][.codeset][@modifier]".
void splitLocaleName (const std::string& name, std::string& language, std::string& territory)
{
    // For "fr_CA.UTF-8@euro" the base is "fr_CA", giving language "fr" and territory "CA"; "C"
    // gives language "C" and an empty territory. When neither '.' nor '@' occurs, find_first_of
    // returns npos and substr keeps the whole name.
    const std::string base = name.substr (0, name.find_first_of (".@"));
    const size_t underscore = base.find ('_');
    language = base.substr (0, underscore);
    territory = (underscore == std::string::npos) ? std::string() : base.substr (underscore + 1);
}

bool canLoadLocale (const std::string& name)
{
    // Asks for both the character and message categories; a null result means the C library cannot
    // load this name.
    locale_t loaded = newlocale (LC_CTYPE_MASK | LC_MESSAGES_MASK, name.c_str(), (locale_t) 0);
    if (loaded == (locale_t) 0)
        return false;
    // Only whether the load succeeds matters, so the locale is freed at once.
    freelocale (loaded);
    return true;
}

bool isInstalled (const LocaleMapping& mapping)
{
    const std::string name = std::string (mapping.language) + "_" + mapping.territory;
    // en_US is probed as "en_US.UTF-8" first and then as "en_US".
    return canLoadLocale (name + ".UTF-8") || canLoadLocale (name);
}

void addOnce (std::vector<std::uint16_t>& ids, std::uint16_t id)
{
    // A linear search keeps the order of first insertion, which is what keeps englishUnitedStates
    // at the front.
    if (std::find (ids.begin(), ids.end(), id) == ids.end())
        ids.push_back (id);
}
} // namespace

std::uint16_t langIdForPosixLocale (const std::string& name)
{
    std::string language, territory;
    splitLocaleName (name, language, territory);

    // Remembers the first row of the language: "es_XX" finds no exact row and returns 0x0C0A from
    // the first "es" row, while "C" matches no language and returns englishUnitedStates.
    const LocaleMapping* languageDefault = nullptr;
    for (const auto& mapping : localeMappings)
    {
        if (! equalsIgnoringCase (language, mapping.language))
            continue;
        // Every row has a territory, so a bare "fr" never matches exactly and falls back to its
        // first row, 0x040C.
        if (equalsIgnoringCase (territory, mapping.territory))
            return mapping.langId;
        if (languageDefault == nullptr)
            languageDefault = &mapping;
    }
    return languageDefault != nullptr ? languageDefault->langId : englishUnitedStates;
}

std::string userPosixLocale()
{
    // The first variable that is set and non-empty wins, so an empty LC_ALL falls through to
    // LC_MESSAGES.
    for (const char* variable : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (const char* value = std::getenv (variable); value != nullptr && *value != '\0')
            return value;
    return {};
}

std::vector<std::uint16_t> installedPosixLangIds()
{
    // Starting with englishUnitedStates puts it first even when no en_US locale is installed, and
    // addOnce then skips it when one is.
    std::vector<std::uint16_t> ids { englishUnitedStates };
    for (const auto& mapping : localeMappings)
        if (isInstalled (mapping))
            addOnce (ids, mapping.langId);

    // The user's own locale counts even under a codeset the table does not try.
    const std::string user = userPosixLocale();
    // The user's name is probed exactly as written, so a codeset outside the two the table tries
    // still counts.
    if (! user.empty() && canLoadLocale (user))
        addOnce (ids, langIdForPosixLocale (user));
    return ids;
}
} // namespace winport
