// The update-file search: which name is chosen in a folder, and what the search
// leaves in the sections, fileReady and the state.

#include <gtest/gtest.h>

#include "MainComponent.h"
#include "support/ComponentHost.h"
#include "UpdateFileFormat.h"
#include "support/UpdateFileFolder.h"
#include "support/StateText.h"

#include <functional>
#include <utility>
#include <vector>

namespace
{
    // Test names are UTF-8 byte strings; converting them keeps multi-byte characters as single
    // characters, which the length rule counts.
    juce::String utf8 (const char* text)
    {
        return juce::String::fromUTF8 (text);
    }
}

//==============================================================================
struct NameCase
{
    const char* testName;
    // Its number as the program reads it, 0 meaning no candidate.
    const char* fileName;   // UTF-8
    int number;
};

class CandidateNumber : public testing::TestWithParam<NameCase> {};

TEST_P (CandidateNumber, IsTheDecimalValueOfTheThreeWildcardCharacters)
{
    EXPECT_EQ (MainComponent::updateFileNumber (utf8 (GetParam().fileName)), GetParam().number);
}

// A name counts only with exactly 16 characters, not bytes: "qrv150__v", three characters, ".bin",
// letters in any case. The three characters are read like a decimal integer: leading blanks and a
// sign are taken, and reading stops at the first non-digit, so "1a2" gives 1, "a12" gives 0 and
// "1é2" gives 1. Any other prefix or extension gives 0.
INSTANTIATE_TEST_SUITE_P (UpdateFile, CandidateNumber, testing::Values (
    NameCase { "plain", "qrv150__v120.bin", 120 },
    NameCase { "upperCase", "QRV150__V120.BIN", 120 },
    NameCase { "mixedCase", "Qrv150__v120.Bin", 120 },
    NameCase { "zeros", "qrv150__v000.bin", 0 },
    NameCase { "one", "qrv150__v001.bin", 1 },
    NameCase { "letterFirst", "qrv150__va12.bin", 0 },
    NameCase { "letterInside", "qrv150__v1a2.bin", 1 },
    NameCase { "leadingSpace", "qrv150__v 12.bin", 12 },
    NameCase { "leadingTab", "qrv150__v\t12.bin", 12 },
    NameCase { "plusSign", "qrv150__v+12.bin", 12 },
    NameCase { "minusSign", "qrv150__v-12.bin", -12 },
    NameCase { "signOnly", "qrv150__v+ab.bin", 0 },
    NameCase { "fifteenCharacters", "qrv150__v12.bin", 0 },
    NameCase { "seventeenCharacters", "qrv150__v1234.bin", 0 },
    NameCase { "otherPrefix", "qrv151__v120.bin", 0 },
    NameCase { "otherExtension", "qrv150__v120.bix", 0 },
    NameCase { "sixteenCharactersSeventeenBytes", "qrv150__v1\xc3\xa9" "2.bin", 1 },
    NameCase { "fifteenCharactersSixteenBytes", "qrv150__v\xc3\xa9" "1.bin", 0 }),
    [] (const auto& info) { return std::string (info.param.testName); });

//==============================================================================
// One entry of a folder before the search.
struct Entry
{
    enum Kind { validFile, directory, emptyFile, badCrc, badVersion, symlinkLoop, sparse4GiB, namedPipe };

    const char* name;   // UTF-8
    Kind kind;
    // Used only by validFile entries; the other kinds ignore it.
    const char* versionText = "1.05";
};

struct SearchCase
{
    const char* testName;
    std::vector<Entry> entries;
    int state;
    int fileReady;
    // nullptr when no file passed, and then the text is not compared.
    const char* chosenVersionText;   // of the chosen file when it passed
};

class Search : public testing::TestWithParam<SearchCase> {};

namespace
{
    // False where this file system cannot hold the entry.
    bool make (const UpdateFileFolder& folder, const Entry& entry)
    {
        const auto name = utf8 (entry.name);

        switch (entry.kind)
        {
            case Entry::validFile:   folder.writeValid (name, entry.versionText); return true;
            case Entry::directory:   folder.makeDirectory (name); return true;
            case Entry::emptyFile:   folder.write (name, {}); return true;
            case Entry::symlinkLoop: return folder.makeSymlinkLoop (name).has_value();
            case Entry::sparse4GiB:  return folder.makeSparse (name, std::uintmax_t { 4 } << 30);
            case Entry::badCrc:
            {
                auto image = updatefile::makeUpdateFileImage ({});
                // The byte lies in the tail covered by the CRC, and the CRC is not stored again,
                // so the image fails only on its CRC.
                image[0x1E0000] ^= 0x55;
                folder.write (name, image);
                return true;
            }
            case Entry::badVersion:
            {
                updatefile::UpdateFileSpec spec;
                // The top byte 0x21 is above its bound of 0x20, so the version check fails.
                spec.versionCode = 0x21000000;
                folder.write (name, updatefile::makeUpdateFileImage (spec));
                return true;
            }
            case Entry::namedPipe:
               #if JUCE_WINDOWS
                return false;
               #else
                return folder.makeFifo (name);
               #endif
        }

        // Reached only for a kind outside the listed ones.
        return false;
    }
}

TEST_P (Search, EndsInItsStateAndFileReady)
{
    const auto& c = GetParam();
    UpdateFileFolder folder;

    for (const auto& entry : c.entries)
    {
        // If any entry cannot be made, the whole case is skipped, since the choice depends on
        // every entry.
        if (! make (folder, entry))
            GTEST_SKIP() << "this file system cannot hold " << entry.name;
    }

    ComponentHost host;
    auto& component = *host.component;
    // Runs through host.call so the search writes its fields on the message thread, as in the
    // program.
    host.call ([&] { component.findUpdateFile (folder.folder); });

    EXPECT_EQ (hexId (component.state), hexId (c.state));
    EXPECT_EQ (component.fileReady, c.fileReady);

    if (c.chosenVersionText != nullptr)
    {
        EXPECT_EQ (component.fileVersionText, c.chosenVersionText);
    }

    // A search that chose no file leaves the sections alone; a check writes its
    // result into every status.
    const auto expectedStatus = c.state == errorNoUpdateFile ? sectionUnset
                              : c.state == stateInitial      ? sectionFileValid
                                                             : c.state;

    for (const auto& section : component.sections)
        EXPECT_EQ (hexId (section.status), hexId (expectedStatus));
}

// A passing file sets fileReady to 8; a failing one leaves it at 0. The file with the greatest
// number is chosen before it is checked, so "greaterNumberChosenEvenWhenBad" ends in errorFileCrc
// although v110 would pass. Numbers of 0 or below are never chosen.
INSTANTIATE_TEST_SUITE_P (UpdateFile, Search, testing::Values (
    SearchCase { "emptyFolder", {}, errorNoUpdateFile, 0, nullptr },
    SearchCase { "onlyNamesOfFifteenAndSeventeen",
                 { { "qrv150__v12.bin", Entry::validFile }, { "qrv150__v1234.bin", Entry::validFile } },
                 errorNoUpdateFile, 0, nullptr },
    SearchCase { "upperCaseName", { { "QRV150__V120.BIN", Entry::validFile, "1.20" } }, stateInitial, 8, "1.20" },
    SearchCase { "directoryIsNoCandidate",
                 { { "qrv150__v130.bin", Entry::directory }, { "qrv150__v120.bin", Entry::validFile, "1.20" } },
                 stateInitial, 8, "1.20" },
    SearchCase { "onlyADirectory", { { "qrv150__v130.bin", Entry::directory } }, errorNoUpdateFile, 0, nullptr },
    SearchCase { "greaterNumberWinsListedFirst",
                 { { "qrv150__v110.bin", Entry::validFile, "1.10" }, { "qrv150__v120.bin", Entry::validFile, "1.20" } },
                 stateInitial, 8, "1.20" },
    SearchCase { "greaterNumberWinsListedLast",
                 { { "qrv150__v120.bin", Entry::validFile, "1.20" }, { "qrv150__v110.bin", Entry::validFile, "1.10" } },
                 stateInitial, 8, "1.20" },
    SearchCase { "zerosAreNeverChosen", { { "qrv150__v000.bin", Entry::validFile } }, errorNoUpdateFile, 0, nullptr },
    SearchCase { "letterFirstIsNeverChosen", { { "qrv150__vx12.bin", Entry::validFile } }, errorNoUpdateFile, 0, nullptr },
    SearchCase { "negativeIsNeverChosen", { { "qrv150__v-12.bin", Entry::validFile } }, errorNoUpdateFile, 0, nullptr },
    SearchCase { "oneBeatsZeros",
                 { { "qrv150__v000.bin", Entry::validFile, "0.00" }, { "qrv150__v001.bin", Entry::validFile, "0.01" } },
                 stateInitial, 8, "0.01" },
    SearchCase { "sixteenCharactersOfSeventeenBytes", { { "qrv150__v1\xc3\xa9" "2.bin", Entry::validFile, "1.02" } }, stateInitial, 8, "1.02" },
    SearchCase { "fifteenCharactersOfSixteenBytes", { { "qrv150__v\xc3\xa9" "1.bin", Entry::validFile } }, errorNoUpdateFile, 0, nullptr },
    SearchCase { "chosenFileIsEmpty", { { "qrv150__v120.bin", Entry::emptyFile } }, errorFileSize, 0, nullptr },
    SearchCase { "chosenFileHasBadCrc", { { "qrv150__v120.bin", Entry::badCrc } }, errorFileCrc, 0, nullptr },
    SearchCase { "chosenFileHasBadVersion", { { "qrv150__v120.bin", Entry::badVersion } }, errorFileVersion, 0, nullptr },
    SearchCase { "greaterNumberChosenEvenWhenBad",
                 { { "qrv150__v110.bin", Entry::validFile }, { "qrv150__v120.bin", Entry::badCrc } },
                 errorFileCrc, 0, nullptr },
    SearchCase { "symlinkLoop", { { "qrv150__v120.bin", Entry::symlinkLoop } }, errorNoUpdateFile, 0, nullptr },
    SearchCase { "sparse4GiB", { { "qrv150__v120.bin", Entry::sparse4GiB } }, errorFileSize, 0, nullptr },
    SearchCase { "namedPipe", { { "qrv150__v120.bin", Entry::namedPipe } }, errorFileUnreadable, 0, nullptr }),
    [] (const auto& info) { return std::string (info.param.testName); });

//==============================================================================
TEST (SearchResult, ValidFileFillsTheSectionTable)
{
    UpdateFileFolder folder;
    const auto file = folder.writeValid ("qrv150__v105.bin", "1.05");

    ComponentHost host;
    auto& component = *host.component;
    host.call ([&] { component.findUpdateFile (folder.folder); });

    EXPECT_EQ (component.state, stateInitial);
    EXPECT_EQ (component.fileReady, 8);
    EXPECT_EQ (component.fileVersionText, "1.05");
    // The code built into the image that writeValid produces.
    EXPECT_EQ (component.fileVersionCode, 0x20240615u);

    struct Expected { juce::uint8 id; juce::uint64 length, offset; };
    // 0xF2 ends at 0x90000 + 0x13E000 = 0x1CE000, which leaves a 0x2000-byte gap before 0xF7 at
    // 0x1D0000; in every section the device address equals the file offset.
    const Expected expected[] = { { 0xF1, 0x90000, 0 }, { 0xF2, 0x13E000, 0x90000 }, { 0xF7, 0x10000, 0x1D0000 } };

    for (size_t i = 0; i < 3; ++i)
    {
        const auto& s = component.sections[i];
        EXPECT_EQ (s.file, file);
        EXPECT_EQ (s.sectionId, expected[i].id);
        EXPECT_EQ (s.length, expected[i].length);
        EXPECT_EQ (s.fileOffset, expected[i].offset);
        EXPECT_EQ (s.deviceAddress, expected[i].offset);
        EXPECT_EQ (s.status, sectionFileValid);
    }
}

// Two names with the same number: the first that the directory listing yields stays
// chosen. The pairs differ in letter case (only where the file system keeps both) or
// in how the three characters spell the number.
class SearchTie : public testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P (SearchTie, KeepsTheFirstInListingOrder)
{
    UpdateFileFolder folder;
    folder.writeValid (GetParam().first, "1.20");
    // Different version texts show which of the two files the search took.
    folder.writeValid (GetParam().second, "9.99");

    // Lists only files directly in the folder; where letter case is folded the two writes land in
    // one file and the listing has one entry.
    const auto listed = folder.folder.findChildFiles (juce::File::findFiles, false, "*");

    if (listed.size() != 2)
        GTEST_SKIP() << "this file system folds letter case in names";

    // "012" and "12x" both read as 12, as do the two cases of one name, so neither beats the other
    // and only listing order decides.
    EXPECT_EQ (MainComponent::chooseUpdateFile (folder.folder), listed.getFirst());

    ComponentHost host;
    auto& component = *host.component;
    host.call ([&] { component.findUpdateFile (folder.folder); });
    // The expected text follows the first file in the listing, whichever of the two that is.
    EXPECT_EQ (component.fileVersionText, listed.getFirst().getFileName() == GetParam().first ? "1.20" : "9.99");
}

INSTANTIATE_TEST_SUITE_P (UpdateFile, SearchTie, testing::Values (
    std::make_pair ("qrv150__v120.bin", "QRV150__V120.BIN"),
    std::make_pair ("qrv150__v012.bin", "qrv150__v12x.bin")),
    [] (const auto& info) { return info.index == 0 ? std::string ("letterCase") : std::string ("spelling"); });

TEST (SearchResult, FileGoneBeforeItsCheckIsUnexpected)
{
    UpdateFileFolder folder;
    const auto chosen = folder.writeValid ("qrv150__v120.bin");
    ASSERT_EQ (MainComponent::chooseUpdateFile (folder.folder), chosen);
    ASSERT_TRUE (chosen.exists());

    // What findUpdateFile does after its own existence test, with the file removed
    // in between.
    ASSERT_TRUE (chosen.deleteFile());
    ComponentHost host;
    auto& component = *host.component;
    // Called directly, not through host.call, with the check's result for a file that no longer
    // exists.
    component.applyUpdateFileCheck (chosen, MainComponent::validateUpdateFile (chosen, component.fileVersionCode, component.fileVersionText));

    // The state becomes errorUnexpected, while every section status becomes errorNoUpdateFile, so
    // state and sections differ here.
    EXPECT_EQ (hexId (component.state), hexId (errorUnexpected));
    EXPECT_EQ (component.fileReady, 0);

    for (const auto& section : component.sections)
        EXPECT_EQ (hexId (section.status), hexId (errorNoUpdateFile));
}

TEST (SearchResult, FailedCheckKeepsFileReadyAndTheOtherSectionFields)
{
    UpdateFileFolder folder;
    folder.writeValid ("qrv150__v120.bin");
    ComponentHost host;
    auto& component = *host.component;
    host.call ([&] { component.findUpdateFile (folder.folder); });
    ASSERT_EQ (component.fileReady, 8);

    // v130 has the greater number, so the second search chooses this empty file over the valid
    // v120.
    folder.write ("qrv150__v130.bin", {});
    host.call ([&] { component.findUpdateFile (folder.folder); });

    EXPECT_EQ (hexId (component.state), hexId (errorFileSize));
    // The failed check clears neither fileReady nor the length from the first search; only the
    // status fields change.
    EXPECT_EQ (component.fileReady, 8);
    EXPECT_EQ (component.sections[1].length, 0x13E000u);
    EXPECT_EQ (component.sections[1].status, errorFileSize);
}

TEST (SearchResult, RemovedControllerStaysWhileFileReadyIsCleared)
{
    UpdateFileFolder folder;
    ComponentHost host;
    auto& component = *host.component;
    // On the message thread, where the screens read these fields.
    ASSERT_TRUE (host.call ([&]
    {
        component.fileReady = 8;
        component.state = stateReady;
        // Set on the message thread so that no screen reads half-written fields; the call must
        // report success for the test to go on.
        return component.markDeviceRemoved();
    }));

    // The empty folder makes the search clear fileReady but leave the removal state in place.
    host.call ([&] { component.findUpdateFile (folder.folder); });
    EXPECT_EQ (hexId (component.state), hexId (errorDeviceRemoved));
    EXPECT_EQ (component.fileReady, 0);

    folder.write ("qrv150__v120.bin", {});
    host.call ([&] { component.findUpdateFile (folder.folder); });
    EXPECT_EQ (hexId (component.state), hexId (errorDeviceRemoved));
    // The check still writes its result into the sections while the state keeps showing the
    // removal.
    EXPECT_EQ (component.sections[0].status, errorFileSize);
}

TEST (SearchResult, ProgramSearchesItsOwnFolder)
{
   #if JUCE_LINUX
    // On Linux the link /proc/self/exe points at the running executable, which gives the folder to
    // compare against.
    const auto executable = juce::File ("/proc/self/exe").getLinkedTarget();
    EXPECT_EQ (MainComponent::programFolder(), executable.getParentDirectory());
   #else
    EXPECT_EQ (MainComponent::programFolder(),
               juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory());
   #endif
}
