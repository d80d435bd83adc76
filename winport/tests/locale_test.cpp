// Locale queries: the root's system files first, the POSIX locale otherwise.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <locale.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// A fresh root per test, with the locale environment cleared.
class LocaleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's to make a unique directory. Its system subfolder is where
        // user-langid and locales files are written.
        char pattern[] = "/tmp/winport-locale-XXXXXX";
        ASSERT_NE (mkdtemp (pattern), nullptr);
        root = pattern;
        ASSERT_EQ (mkdir ((root + "/system").c_str(), 0700), 0);
        setenv ("WINPORT_ROOT", root.c_str(), 1);
        // The host's own locale variables are cleared so every test starts from the unset state
        // that means English.
        for (const char* variable : localeVariables)
            unsetenv (variable);
    }

    void TearDown() override
    {
        // Removes the scratch root and unsets the variables again, so no later test sees this
        // test's files or locale.
        std::filesystem::remove_all (root);
        unsetenv ("WINPORT_ROOT");
        for (const char* variable : localeVariables)
            unsetenv (variable);
    }

    void writeSystemFile (const std::string& name, const std::string& contents)
    {
        std::ofstream (root + "/system/" + name, std::ios::binary) << contents;
    }

    // Clears the shared store first, so each call returns only the ids from its own enumeration.
    static std::vector<std::string> enumerated()
    {
        collected().clear();
        EXPECT_EQ (EnumSystemLocalesA (collect, LCID_INSTALLED), TRUE);
        return collected();
    }

    // A function-local static is used because collect is a plain function pointer, and
    // EnumSystemLocalesA passes it no context.
    static std::vector<std::string>& collected()
    {
        static std::vector<std::string> ids;
        return ids;
    }

    static BOOL CALLBACK collect (LPSTR id)
    {
        collected().push_back (id);
        // TRUE asks the enumeration to go on. The test at CallbackReturningFalseStopsEnumeration
        // shows FALSE stopping it.
        return TRUE;
    }

    static constexpr const char* localeVariables[] = { "LC_ALL", "LC_MESSAGES", "LANG" };
    std::string root;
};

struct PosixCase
{
    const char* lang;
    LANGID expected;
};

class PosixUserLanguage : public LocaleTest, public ::testing::WithParamInterface<PosixCase>
{
};

TEST_P (PosixUserLanguage, MapsLangToLanguageId)
{
    setenv ("LANG", GetParam().lang, 1);
    EXPECT_EQ (GetUserDefaultLangID(), GetParam().expected);
}

// The territory picks the sublanguage: fr_CA gives 0x0C0C and fr_FR gives 0x040C. The codeset
// after '.' and any '@' modifier do not change the result. C, POSIX, empty and unparseable values
// all give 0x0409.
INSTANTIATE_TEST_SUITE_P (Locales, PosixUserLanguage, ::testing::Values (
    PosixCase { "fr_CA.UTF-8", 0x0C0C }, PosixCase { "fr_FR.UTF-8", 0x040C },
    PosixCase { "zh_TW.UTF-8", 0x0404 }, PosixCase { "zh_CN.UTF-8", 0x0804 },
    PosixCase { "zh_HK", 0x0C04 }, PosixCase { "zh_SG.GB2312", 0x1004 },
    PosixCase { "pt_BR.UTF-8", 0x0416 }, PosixCase { "pt_PT", 0x0816 },
    PosixCase { "de_DE.UTF-8", 0x0407 }, PosixCase { "de_AT@euro", 0x0C07 },
    PosixCase { "ja_JP.eucJP", 0x0411 }, PosixCase { "ko_KR.UTF-8", 0x0412 },
    PosixCase { "es_ES.UTF-8", 0x0C0A }, PosixCase { "es_MX", 0x080A },
    PosixCase { "it_IT.UTF-8", 0x0410 }, PosixCase { "nl_BE.UTF-8", 0x0813 },
    PosixCase { "ru_RU.KOI8-R", 0x0419 }, PosixCase { "en_GB.UTF-8", 0x0809 },
    PosixCase { "en_US.UTF-8", 0x0409 }, PosixCase { "pl_PL.UTF-8", 0x0415 },
    PosixCase { "FR_ca.utf8", 0x0C0C },   // letter case does not matter
    PosixCase { "fr", 0x040C },           // language alone: its first territory
    PosixCase { "fr_XX.UTF-8", 0x040C },  // unknown territory: the language's default
    PosixCase { "C", 0x0409 }, PosixCase { "POSIX", 0x0409 }, PosixCase { "C.UTF-8", 0x0409 },
    PosixCase { "", 0x0409 }, PosixCase { "xx_YY", 0x0409 }, PosixCase { "_@.", 0x0409 },
    PosixCase { "\xff\xfe garbage \x01", 0x0409 }));

TEST_F (LocaleTest, LcAllThenLcMessagesThenLang)
{
    setenv ("LANG", "de_DE.UTF-8", 1);
    setenv ("LC_MESSAGES", "ja_JP.UTF-8", 1);
    // LANG says German and LC_MESSAGES says Japanese; LC_MESSAGES ranks higher, so the result is
    // 0x0411.
    EXPECT_EQ (GetUserDefaultLangID(), 0x0411);
    setenv ("LC_ALL", "ko_KR.UTF-8", 1);
    EXPECT_EQ (GetUserDefaultLangID(), 0x0412);
    setenv ("LC_ALL", "", 1); // empty means unset
    EXPECT_EQ (GetUserDefaultLangID(), 0x0411);
}

TEST_F (LocaleTest, NoLocaleEnvironmentIsEnglish)
{
    EXPECT_EQ (GetUserDefaultLangID(), 0x0409);
}

struct UserLangIdFileCase
{
    const char* contents;
    LANGID expected; // with LANG=de_DE, whose id 0x0407 means "file not used"
};

class UserLangIdFile : public LocaleTest, public ::testing::WithParamInterface<UserLangIdFileCase>
{
};

TEST_P (UserLangIdFile, ReadsFourHexDigitsElseFallsBackToPosix)
{
    setenv ("LANG", "de_DE.UTF-8", 1);
    writeSystemFile ("user-langid", GetParam().contents);
    EXPECT_EQ (GetUserDefaultLangID(), GetParam().expected);
}

// A line counts only if, after trimming blanks, it is exactly four hex digits in either case.
// "409" has three digits, "00409" has five and "0x0409" has a prefix, so each falls back to LANG.
INSTANTIATE_TEST_SUITE_P (Files, UserLangIdFile, ::testing::Values (
    UserLangIdFileCase { "0411\n", 0x0411 }, UserLangIdFileCase { "0c0c", 0x0C0C },
    UserLangIdFileCase { "  1004 \r\n", 0x1004 }, UserLangIdFileCase { "7C04\n0411\n", 0x7C04 },
    UserLangIdFileCase { "junk\n0416\n", 0x0416 }, // the first good line counts
    UserLangIdFileCase { "", 0x0407 }, UserLangIdFileCase { "\n\n", 0x0407 },
    UserLangIdFileCase { "garbage", 0x0407 }, UserLangIdFileCase { "409", 0x0407 },
    UserLangIdFileCase { "00409", 0x0407 }, UserLangIdFileCase { "0x0409", 0x0407 },
    UserLangIdFileCase { "04g9", 0x0407 }, UserLangIdFileCase { "\xff\xfe\x00\x01", 0x0407 }));

TEST_F (LocaleTest, UserLangIdFileWithHugeLineFallsBack)
{
    setenv ("LANG", "it_IT.UTF-8", 1);
    // 3 << 20 is 3145728 '0' bytes on one line. That is not four digits, so the result is LANG's
    // it_IT, 0x0410.
    writeSystemFile ("user-langid", std::string (3 << 20, '0'));
    EXPECT_EQ (GetUserDefaultLangID(), 0x0410);
}

TEST_F (LocaleTest, UserLangIdThatIsADirectoryFallsBack)
{
    setenv ("LANG", "nl_NL.UTF-8", 1);
    // A directory where the file belongs cannot be read as one, so nl_NL gives 0x0413.
    ASSERT_EQ (mkdir ((root + "/system/user-langid").c_str(), 0700), 0);
    EXPECT_EQ (GetUserDefaultLangID(), 0x0413);
}

TEST_F (LocaleTest, LocalesFileListsGoodLinesInOrderAsUpperCaseHex)
{
    // Good lines are eight hex digits after trimming, and "0000040c" comes back uppercased. Seven
    // or nine digits, the 0x prefix, the zz line and the 500-digit line are skipped. The last line
    // is kept even though no newline ends it.
    writeSystemFile ("locales", "00000409\n0000040c\r\n  00000411  \n"
                                "garbage\n\n0000041\n000004111\n0x000409\n0000zz11\n"
                                + std::string (500, '1') + "\n00000804");
    EXPECT_EQ (enumerated(), (std::vector<std::string> { "00000409", "0000040C", "00000411", "00000804" }));
}

TEST_F (LocaleTest, EmptyLocalesFileEnumeratesNothing)
{
    writeSystemFile ("locales", "");
    EXPECT_TRUE (enumerated().empty());
}

TEST_F (LocaleTest, HugeLocalesFileDoesNotHang)
{
    std::string contents;
    for (int i = 0; i < 200000; ++i)
        contents += "00000409\n";
    writeSystemFile ("locales", contents);
    const auto ids = enumerated();
    // Only a lower bound is checked, so the result is not tied to whether repeated ids are all
    // kept.
    EXPECT_GT (ids.size(), 1000u);
    for (const auto& id : ids)
        ASSERT_EQ (id, "00000409");
}

TEST_F (LocaleTest, CallbackReturningFalseStopsEnumeration)
{
    writeSystemFile ("locales", "00000409\n0000040C\n00000411\n");
    // Static because a lambda that converts to a function pointer cannot capture. It is reset so
    // reruns start at zero.
    static int calls = 0;
    calls = 0;
    // The first call returns TRUE and the second FALSE, which stops the walk at two of the three
    // ids. The function still returns TRUE.
    EXPECT_EQ (EnumSystemLocalesA ([] (LPSTR) -> BOOL { return ++calls < 2; }, LCID_INSTALLED), TRUE);
    EXPECT_EQ (calls, 2);
}

TEST_F (LocaleTest, RejectsNullCallbackAndOtherFlags)
{
    collected().clear();
    EXPECT_EQ (EnumSystemLocalesA (nullptr, LCID_INSTALLED), FALSE);
    EXPECT_EQ (GetLastError(), (DWORD) ERROR_INVALID_PARAMETER);
    // Only LCID_INSTALLED (1) is accepted; 0, LCID_SUPPORTED (2) and the other values are refused.
    // The last error is cleared first so that the error checked comes from this call.
    for (DWORD flags : { 0u, 2u, 3u, 4u })
    {
        SetLastError (ERROR_SUCCESS);
        EXPECT_EQ (EnumSystemLocalesA (collect, flags), FALSE);
        EXPECT_EQ (GetLastError(), (DWORD) ERROR_INVALID_FLAGS);
    }
    EXPECT_TRUE (collected().empty());
}

bool posixLocaleExists (const char* name)
{
    // Probes the host for an installed locale. newlocale returns (locale_t) 0 when it has none,
    // and a loaded one is freed at once.
    locale_t loaded = newlocale (LC_CTYPE_MASK, name, (locale_t) 0);
    if (loaded == (locale_t) 0)
        return false;
    freelocale (loaded);
    return true;
}

TEST_F (LocaleTest, PosixInstalledLocalesStartWithEnglishAndAreEightHexDigits)
{
    // No locales file is written, so the list comes from the POSIX side. English comes first, and
    // each id is eight uppercase hex digits and unique.
    const auto ids = enumerated();
    ASSERT_FALSE (ids.empty());
    EXPECT_EQ (ids.front(), "00000409");
    for (const auto& id : ids)
    {
        ASSERT_EQ (id.size(), 8u);
        EXPECT_EQ (id.find_first_not_of ("0123456789ABCDEF"), std::string::npos) << id;
        EXPECT_EQ (std::count (ids.begin(), ids.end(), id), 1) << id;
    }
    const bool hasFrench = std::find (ids.begin(), ids.end(), "0000040C") != ids.end();
    // French appears exactly when the host can load fr_FR with or without the UTF-8 codeset.
    EXPECT_EQ (hasFrench, posixLocaleExists ("fr_FR.UTF-8") || posixLocaleExists ("fr_FR"));
}
} // namespace
