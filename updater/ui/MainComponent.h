#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

#include "UpdateSection.h"
#include "UpdateState.h"

// The window's content and the host of the whole firmware update. Its operations are
// grouped by subject in their own files: the update file in UpdateFileSearch.cpp,
// UpdateFileCheck.cpp and UpdateFileCrc.cpp, the update state in UpdateState.cpp.
class MainComponent
{
public:
    //==============================================================================
    // Update file: search and check (UpdateFileSearch.cpp, UpdateFileCheck.cpp,
    // UpdateFileCrc.cpp).

    // Searches the program's own folder for the update file and checks it.
    void findUpdateFile();

    // The same search in the given folder.
    void findUpdateFile (const juce::File& folder);

    // Takes the check result r of the chosen file into the sections, fileReady and
    // the state.
    void applyUpdateFileCheck (const juce::File& chosen, int r);

    // The folder that holds the program's executable.
    static juce::File programFolder();

    // The file the search chooses in the folder, or juce::File() when none qualifies.
    static juce::File chooseUpdateFile (const juce::File& folder);

    // The number a candidate's name carries (the three characters the wildcard
    // matched, read as a decimal integer); 0 for a name that is no candidate.
    static int updateFileNumber (const juce::String& fileName);

    // 1 when the file is a valid update file, else the error ID of the first failed check.
    static int validateUpdateFile (const juce::File& file, juce::uint32& versionCode, juce::String& versionText);

    static bool isValidVersionText (const juce::String& text);
    static bool isValidVersionCode (juce::uint32 code);

    // CRC-16/XMODEM of count bytes; 0 when count is 0 or less.
    static juce::uint32 crc16 (const juce::uint8* data, int count);

    // The version text of four bytes, each one character; a zero byte ends it.
    static juce::String versionTextFromBytes (const juce::uint8* bytes);

    // The big-endian version code of four bytes.
    static juce::uint32 versionCodeFromBytes (const juce::uint8* bytes);

    //==============================================================================
    // Update state (UpdateState.cpp).

    // state = value, unless the state holds errorDeviceRemoved.
    void setState (UpdateState value);

    // The controller's removal: errorDeviceRemoved, only while the state is 1 to 6.
    // True when it took effect.
    bool markDeviceRemoved();

    //==============================================================================
    std::array<UpdateSection, 3> sections;

    // Written on the message thread and the worker; every write goes through setState
    // or markDeviceRemoved, each one atomic test-and-store.
    std::atomic<UpdateState> state { stateInitial };

    int fileReady = 0;
    juce::uint32 fileVersionCode = 0;
    juce::String fileVersionText;
};
