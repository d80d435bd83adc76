// TxtLoader: language detection against the installed locales, the accessors and
// the language switch. Each test has its own machine root with the locale files.
#include "TxtLoader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
// The tests build their machine files through setMachine before the first loader() call. The
// singleton is created lazily on that call and reads those files once to decide the installed
// languages and the language in use.
class TxtLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp fills in the X's in place, so the pattern has to be a writable array, not a
        // string literal.
        char pattern[] = "/tmp/txtloader-XXXXXX";
        ASSERT_NE (mkdtemp (pattern), nullptr);
        root = pattern;
        ASSERT_EQ (mkdir ((root + "/system").c_str(), 0700), 0);
        // The value is replaced even if the variable is already set, so each test points at its
        // own fresh root.
        setenv ("WINPORT_ROOT", root.c_str(), 1);
        // Default machine: English user with only the English locale. A test that never calls
        // setMachine detects against these files.
        setMachine (0x0409, { "00000409" });
    }

    void TearDown() override
    {
        // Deleting the singleton before removing the files makes the next test detect again from
        // its own root instead of reusing an object built from this one.
        TxtLoader::deleteInstance();
        unsetenv ("WINPORT_ROOT");
        std::filesystem::remove_all (root);
    }

    // The user's language id and the machine's installed locale ids.
    void setMachine (int userLangId, const std::vector<std::string>& locales)
    {
        char id[8];
        // "%04X\n" writes four upper-case hex digits and a newline; for example 0x7C04 becomes
        // "7C04\n". Those five characters plus the terminating zero fit in the 8-byte buffer.
        std::snprintf (id, sizeof (id), "%04X\n", userLangId);
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before any load reads it.
        std::ofstream (root + "/system/user-langid") << id;
        // Opening the stream truncates the previous list, so an empty vector leaves an empty
        // locales file.
        std::ofstream list (root + "/system/locales");
        for (const auto& locale : locales)
            list << locale << "\n";
    }

    // Creates the singleton on first use, which runs detection against whatever files exist at
    // that moment.
    static TxtLoader& loader() { return *TxtLoader::getInstance(); }

    std::string root;
};

struct DetectionCase
{
    int userLangId;
    std::vector<std::string> locales;
    int expected;
};

// Lets gtest print a readable case name in failure output instead of a byte dump of the struct.
void PrintTo (const DetectionCase& c, std::ostream* os)
{
    *os << "user 0x" << std::hex << c.userLangId << " -> " << std::dec << c.expected;
}

class Detection : public TxtLoaderTest, public ::testing::WithParamInterface<DetectionCase>
{
};

// English must be marked installed in every case, even when the locale list does not include it or
// is empty.
TEST_P (Detection, ChoosesTheLanguage)
{
    setMachine (GetParam().userLangId, GetParam().locales);
    EXPECT_EQ (loader().language, GetParam().expected);
    EXPECT_TRUE (loader().installed[languageEnglish]);
}

// One locale id shared by all the Chinese cases below. With only this locale, five user ids give
// Traditional Chinese, one gives Simplified Chinese, and 0x0004 and 0x7804 stay English.
const char* const chinese = "00000804";

// The user's language is chosen only when a matching locale is installed: 0x040C with just
// "00000409" stays English, and 0x0415 stays English even with "00000415". The last case's entries
// are not eight hex digits, and none of them selects Japanese.
INSTANTIATE_TEST_SUITE_P (UserIds, Detection, ::testing::Values (
    DetectionCase { 0x0409, { "00000409" }, languageEnglish },
    DetectionCase { 0x0809, { "00000809", "0000040C" }, languageEnglish },
    DetectionCase { 0x040C, { "00000409", "0000040C" }, languageFrench },
    DetectionCase { 0x0C0C, { "0000040C" }, languageFrench },
    DetectionCase { 0x0C0C, { "00000C0C" }, languageFrench },
    DetectionCase { 0x040C, { "00000409" }, languageEnglish },
    DetectionCase { 0x0407, { "00000407" }, languageGerman },
    DetectionCase { 0x0C0A, { "00000C0A" }, languageSpanish },
    DetectionCase { 0x0410, { "00000410" }, languageItalian },
    DetectionCase { 0x0413, { "00000813" }, languageDutch },
    DetectionCase { 0x0419, { "00000419" }, languageRussian },
    DetectionCase { 0x0416, { "00000416" }, languagePortuguese },
    DetectionCase { 0x0416, { "00000816" }, languagePortuguese },
    DetectionCase { 0x0804, { chinese }, languageSimplifiedChinese },
    DetectionCase { 0x0404, { chinese }, languageTraditionalChinese },
    DetectionCase { 0x0C04, { chinese }, languageTraditionalChinese },
    DetectionCase { 0x1404, { chinese }, languageTraditionalChinese },
    DetectionCase { 0x1004, { chinese }, languageTraditionalChinese },
    DetectionCase { 0x7C04, { chinese }, languageTraditionalChinese },
    DetectionCase { 0x0004, { chinese }, languageEnglish },
    DetectionCase { 0x7804, { chinese }, languageEnglish },
    DetectionCase { 0x0804, { "00000409" }, languageEnglish },
    DetectionCase { 0x0404, { "00000409" }, languageEnglish },
    DetectionCase { 0x0412, { "00000412" }, languageKorean },
    DetectionCase { 0x0411, { "00000411" }, languageJapanese },
    DetectionCase { 0x0411, { "00000409", "0000040C", "00000412" }, languageEnglish },
    DetectionCase { 0x0415, { "00000415", "00000409" }, languageEnglish },
    DetectionCase { 0x040C, {}, languageEnglish },
    DetectionCase { 0x0411, { "garbage", "0411", "000004111" }, languageEnglish }));

// A single Chinese locale id marks both Chinese languages, and marks nothing else.
TEST_F (TxtLoaderTest, OneChineseLocaleMarksBothChineseLanguages)
{
    setMachine (0x0409, { "00000C04" });
    EXPECT_TRUE (loader().installed[languageSimplifiedChinese]);
    EXPECT_TRUE (loader().installed[languageTraditionalChinese]);
    EXPECT_FALSE (loader().installed[languageJapanese]);
}

TEST_F (TxtLoaderTest, EmptyEnumerationLeavesOnlyEnglishInstalled)
{
    setMachine (0x040C, {});
    for (int i = 0; i < languageCount; ++i)
        EXPECT_EQ (loader().installed[i], i == languageEnglish) << i;
    EXPECT_EQ (loader().language, languageEnglish);
    EXPECT_EQ (loader().getText (textOk), "OK");
}

// For each spelling, the singleton is rebuilt with nothing but English installed, then the
// procedure is called directly. The text is copied into a writable buffer because enumLocaleProc
// takes a non-const char pointer.
TEST_F (TxtLoaderTest, LocaleTailIgnoresLetterCase)
{
    for (const char* locale : { "0000040C", "0000040c", "0C", "0c" })
    {
        setMachine (0x0409, {});
        TxtLoader::deleteInstance();
        ASSERT_FALSE (loader().installed[languageFrench]);
        char text[16];
        std::snprintf (text, sizeof (text), "%s", locale);
        EXPECT_EQ (TxtLoader::enumLocaleProc (text), 1);
        EXPECT_TRUE (loader().installed[languageFrench]) << locale;
    }
}

// loader() is called first so that a singleton exists for the procedure to mark. A null identifier
// returns 0, while an empty or one-character identifier returns 1 and marks nothing.
TEST_F (TxtLoaderTest, LocaleProcHandlesNullAndShortIdentifiers)
{
    setMachine (0x0409, {});
    loader();
    char empty[] = "", single[] = "c";
    EXPECT_EQ (TxtLoader::enumLocaleProc (nullptr), 0);
    EXPECT_EQ (TxtLoader::enumLocaleProc (empty), 1);
    EXPECT_EQ (TxtLoader::enumLocaleProc (single), 1);
    for (int i = 1; i < languageCount; ++i)
        EXPECT_FALSE (loader().installed[i]) << i;
}

// A directly constructed object is not the singleton and runs no detection. Its language is
// languageCount, meaning no language has been chosen yet, so it has no texts and no current font.
TEST_F (TxtLoaderTest, AfterConstructionFontsAndNamesAreLoadedButNoTexts)
{
    TxtLoader constructed;
    EXPECT_EQ (constructed.language, languageCount);
    EXPECT_EQ (constructed.getCurrentFontName(), "");
    EXPECT_EQ (constructed.getFontName (languageJapanese), "MS PGothic");
    EXPECT_EQ (constructed.getFontName (languageSimplifiedChinese), "Microsoft YaHei");
    EXPECT_EQ (constructed.getLanguageName (languageEnglish), "English");
    EXPECT_EQ (constructed.getLanguageName (languageKorean), languageNameTable[languageKorean]);
    for (int k = 0; k < textCount; ++k)
        EXPECT_EQ (constructed.getText (k), "") << k;
    for (int i = 0; i < languageCount; ++i)
        EXPECT_FALSE (constructed.installed[i]);
}

// Negative indexes, indexes at or past the count, and far-off values all give an empty string
// rather than failing.
TEST_F (TxtLoaderTest, IndexesOutOfRangeGiveTheEmptyText)
{
    for (int i : { -1, (int) languageCount, 1000, -1000 })
    {
        EXPECT_EQ (loader().getLanguageName (i), "") << i;
        EXPECT_EQ (loader().getFontName (i), "") << i;
    }
    for (int id : { -1, (int) textCount, 5000 })
        EXPECT_EQ (loader().getText (id), "") << id;
}

// Setting an out-of-range language leaves the current one in place, and setting the current
// language again loads its texts again.
TEST_F (TxtLoaderTest, SetLanguageSwitchesTextsAndIgnoresBadIndexes)
{
    loader().setLanguage (languageDutch);
    EXPECT_EQ (loader().getText (textOk), "Akkoord");
    EXPECT_EQ (loader().getCurrentFontName(), "Verdana");
    loader().setLanguage (languageCount);
    loader().setLanguage (-1);
    EXPECT_EQ (loader().language, languageDutch);
    EXPECT_EQ (loader().getText (textOk), "Akkoord");

    loader().setLanguage (languageDutch);
    EXPECT_EQ (loader().getText (textCancel), "Annuleren");
}

TEST_F (TxtLoaderTest, TextsOfEveryLanguageComeFromItsTables)
{
    for (int i = 0; i < languageCount; ++i)
    {
        loader().setLanguage (i);
        EXPECT_EQ (loader().getCurrentFontName(), windowsFontTable[(size_t) i]);
        for (int k = 0; k < textCount; ++k)
            EXPECT_EQ (loader().getText (k), uiTextTables[(size_t) k][(size_t) i]) << k << " " << i;
    }
}

// The returned references refer to storage that later loads overwrite in place: ok changes once
// Spanish is loaded, and font follows whichever font table was loaded last.
TEST_F (TxtLoaderTest, ReturnedReferencesFollowLaterLoads)
{
    const juce::String& ok = loader().getText (textOk);
    const juce::String& font = loader().getFontName (languageRussian);
    loader().setLanguage (languageSpanish);
    EXPECT_EQ (ok, "Aceptar");
    loader().load (loadOtherFonts);
    EXPECT_EQ (font, "Geneva CY");
    loader().load (loadWindowsFonts);
    EXPECT_EQ (font, "Verdana");
}

// Kinds outside the known ones leave both the texts and the font table as they were.
TEST_F (TxtLoaderTest, UnknownLoadKindChangesNothing)
{
    loader().setLanguage (languageGerman);
    for (int kind : { -1, 4, 99 })
        loader().load (kind);
    EXPECT_EQ (loader().getText (textClose), uiTextTables[textClose][languageGerman]);
    EXPECT_EQ (loader().getFontName (languageKorean), "Malgun Gothic");
}

// createInstance keeps the existing singleton, and deleteInstance resets the pointer to null. The
// next getInstance then detects again from the new machine files, so installed flags from the
// earlier machine do not carry over.
TEST_F (TxtLoaderTest, SingletonIsCreatedOnceAndDetectedAgainAfterDeletion)
{
    setMachine (0x0411, { "00000411" });
    TxtLoader* first = TxtLoader::getInstance();
    EXPECT_EQ (TxtLoader::instance, first);
    TxtLoader::createInstance();
    EXPECT_EQ (TxtLoader::getInstance(), first);
    EXPECT_EQ (first->language, languageJapanese);

    TxtLoader::deleteInstance();
    EXPECT_EQ (TxtLoader::instance, nullptr);
    TxtLoader::deleteInstance(); // a second delete does nothing

    setMachine (0x0412, { "00000412" });
    EXPECT_EQ (loader().language, languageKorean);
    EXPECT_FALSE (loader().installed[languageJapanese]);
}
// Without a singleton, detectLanguage answers English and does not create one, even though the
// machine files name Japanese.
TEST_F (TxtLoaderTest, DetectionWithoutSingletonIsEnglishAndCreatesNothing)
{
    setMachine (0x0411, { "00000411" });
    EXPECT_EQ (TxtLoader::detectLanguage(), languageEnglish);
    EXPECT_EQ (TxtLoader::instance, nullptr);
}

// On an existing singleton, detectLanguage reads the machine files again and replaces the
// installed flags, dropping Japanese in favour of Russian.
TEST_F (TxtLoaderTest, DetectionRunsAgainOnTheSingleton)
{
    setMachine (0x0411, { "00000411" });
    ASSERT_EQ (loader().language, languageJapanese);
    setMachine (0x0419, { "00000419" });
    EXPECT_EQ (TxtLoader::detectLanguage(), languageRussian);
    EXPECT_FALSE (loader().installed[languageJapanese]);
    EXPECT_TRUE (loader().installed[languageRussian]);
}
} // namespace
