// Which input reports are announced to the client, and with what lParam: a pure
// function of the new payload and the one before it, so it can be tested and fuzzed alone.
#pragma once

#include <cstdint>
#include <cstring>

struct InputAnnouncement
{
    bool post;          // post inputMsg
    long value;         // its lParam: payload byte 3 of a command report, else 0
    bool command;       // a command report: it becomes the last command
};

// By payload byte 0: 0x18 commands, 0x19 and 0xF0 and above always; 0x10 to 0x17 only
// when one of the 64 payload bytes changed; nothing else.
inline InputAnnouncement ClassifyInput (const uint8_t* previous, const uint8_t* payload, size_t payloadBytes)
{
    const uint8_t kind = payload[0];
    if (kind == 0x18)
        return { true, payload[3], true };
    if (kind == 0x19 || kind >= 0xF0)
        return { true, 0, false };
    if (kind >= 0x10 && kind <= 0x17)
        return { std::memcmp (previous, payload, payloadBytes) != 0, 0, false };
    return { false, 0, false };
}
