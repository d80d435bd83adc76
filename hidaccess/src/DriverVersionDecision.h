// The pure parts of the driver version query: the system kind from the version data,
// and which version the driver files of a family add up to.
#pragma once

#include "Platform.h"

#include <cstring>

// System kinds; only kindWindows2000 changes a driver version result.
constexpr int kindOther = 0;
constexpr int kindUnknown = 1;
constexpr int kindWindows98SecondEdition = 2;
constexpr int kindWindowsMe = 3;
constexpr int kindWindows2000 = 4;
constexpr int kindWindowsXp = 5;

inline int OsKindOfWindows95Family (const OSVERSIONINFOA& info)
{
    if (info.dwMajorVersion != 4)
        return info.dwMajorVersion < 4 ? kindOther : kindUnknown;
    switch (info.dwMinorVersion)
    {
        case 0: return kindOther;
        case 10: return (info.szCSDVersion[0] == ' ' && info.szCSDVersion[1] == 'A') ? kindWindows98SecondEdition : kindOther;
        case 90: return kindWindowsMe;
        default: return kindUnknown;
    }
}

inline int OsKindOfNtFamily (const OSVERSIONINFOA& info)
{
    if (info.dwMajorVersion != 5)
        return info.dwMajorVersion < 5 ? kindOther : kindUnknown;
    switch (info.dwMinorVersion)
    {
        case 0: return kindWindows2000;
        case 1: return kindWindowsXp;
        default: return kindUnknown;
    }
}

// The kind for a version query that succeeded (queried) with info, or failed.
inline int OsKindOf (bool queried, const OSVERSIONINFOA& info)
{
    if (! queried)
        return kindUnknown;
    switch (info.dwPlatformId)
    {
        case VER_PLATFORM_WIN32s: return kindOther;
        case VER_PLATFORM_WIN32_WINDOWS: return OsKindOfWindows95Family (info);
        case VER_PLATFORM_WIN32_NT: return OsKindOfNtFamily (info);
        default: return kindUnknown;
    }
}

// The MIDI driver counts only on Windows 2000, where it must be there.
inline bool MidiDriverSatisfied (const char* midi, int kind)
{
    return kind != kindWindows2000 || midi[0] != '\0';
}

struct DriverVersionResult
{
    int result;
    const char* version;  // what goes to the caller's buffer
};

// Families 1 and 2: versions A (CDC), B (audio), M (MIDI) and D (ASIO). Empty is missing.
inline DriverVersionResult DecideCdcAudioAsioVersion (const char* a, const char* b, const char* m, const char* d, int kind)
{
    const bool midiSatisfied = MidiDriverSatisfied (m, kind);
    if (std::strcmp (a, b) == 0 && midiSatisfied && std::strcmp (a, d) == 0)
        return { a[0] != '\0' ? 1 : 0, a };
    if (a[0] != '\0' && b[0] != '\0' && d[0] != '\0' && midiSatisfied)
        return { 1, "" };  // installed, but its files disagree
    return { 0, "" };
}

// Family 3: versions A (ASIO) and M (MIDI).
inline DriverVersionResult DecideAsioVersion (const char* a, const char* m, int kind)
{
    if (a[0] == '\0' || ! MidiDriverSatisfied (m, kind))
        return { 0, "" };
    return { 1, a };
}
