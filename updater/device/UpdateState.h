#pragma once

#include <juce_core/juce_core.h>

// Where an update stands: a run state 0 to 7 while all goes well, an error ID
// 0xE01 to 0xE41 once something failed. The error ID is what the user sees.
using UpdateState = int;

// Run states.
inline constexpr UpdateState stateInitial       = 0;
inline constexpr UpdateState stateReady         = 1;
inline constexpr UpdateState stateErase         = 2;
inline constexpr UpdateState stateBeginBlock    = 3;
inline constexpr UpdateState stateTransferBlock = 4;
inline constexpr UpdateState stateSendChecksum  = 5;
inline constexpr UpdateState statePollBlock     = 6;
inline constexpr UpdateState stateCompleted     = 7;

// Error IDs. The second hex digit groups them: 0 update file, 1 controller version,
// 2 connection, 3 exchange with the controller, 4 anything unexpected.
inline constexpr UpdateState errorNoUpdateFile   = 0xE01;
inline constexpr UpdateState errorFileUnreadable = 0xE02;
inline constexpr UpdateState errorFileSize       = 0xE03;
inline constexpr UpdateState errorFileVersion    = 0xE04;
inline constexpr UpdateState errorFileCrc        = 0xE05;
inline constexpr UpdateState errorDeviceVersion  = 0xE11;
inline constexpr UpdateState errorNotConnected   = 0xE21;
inline constexpr UpdateState errorDeviceCode1    = 0xE31;
inline constexpr UpdateState errorFileStream     = 0xE32;
inline constexpr UpdateState errorDeviceCode2    = 0xE33;
inline constexpr UpdateState errorDeviceCode3    = 0xE34;
inline constexpr UpdateState errorDeviceCode4    = 0xE35;
inline constexpr UpdateState errorNoReply        = 0xE36;
inline constexpr UpdateState errorDeviceRemoved  = 0xE37; // sticky: never replaced
inline constexpr UpdateState errorUnexpected     = 0xE41;

// Every test for an error is this range, not the list above.
constexpr bool isErrorState (UpdateState value) noexcept
{
    return value >= errorNoUpdateFile && value <= errorUnexpected;
}

// The update-file errors, tested after the file search.
constexpr bool isFileError (UpdateState value) noexcept
{
    return value >= errorNoUpdateFile && value <= errorFileCrc;
}

// The states in which a removal of the controller ends the update.
constexpr bool isTransferState (UpdateState value) noexcept
{
    return value >= stateReady && value <= statePollBlock;
}

// How an error ID is shown: "0x" and four upper-case hex digits ("0x0E21").
juce::String errorIdText (UpdateState value);
