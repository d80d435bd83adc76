#pragma once

#include <juce_core/juce_core.h>

// The update protocol: every command and every reply is one 64-byte payload.
// Command: byte 0 target, byte 1 operation, operands from byte 2 (little-endian).
// Reply: byte 0 the command's target echoed, byte 1 status, byte 2 on.
namespace UpdateProtocol
{
    inline constexpr int payloadSize = 64;
    inline constexpr int packetDataSize = 62;   // data bytes of one opData command

    // The target of commands about the controller as a whole; the others name a
    // section by its id (0xF1, 0xF2, 0xF7).
    inline constexpr juce::uint8 deviceTarget = 0xF0;

    enum CommandOp : juce::uint8
    {
        opHandshake       = 0x00,
        opQueryVersion    = 0x01,
        opBeginBlock      = 0x02,
        opData            = 0x03,
        opChecksum        = 0x04,
        opPoll            = 0x05,
        opFinish          = 0x06,
        opLastPacketCount = 0x07,
        opErase           = 0x08,
        opAbort           = 0x09,
    };

    enum ReplyStatus : juce::uint8
    {
        replyAck       = 0x80,
        replyError     = 0x81,
        replyVersion   = 0x82,
        replyBusy      = 0x83,
        replyBusyAlt   = 0x84,
        replyBlockDone = 0x85,
    };

    // The error code of a replyError that no command may act on.
    inline constexpr juce::uint8 errorCodeRejected = 5;

    // Where the operands of a command sit.
    inline constexpr int operandAddress = 2;   // uint32, begin block and erase
    inline constexpr int operandMarker  = 6;   // 0xFF, begin block and erase
    inline constexpr int operandLength  = 7;   // uint32, begin block and erase
    inline constexpr int operandSum     = 2;   // uint32, checksum
    inline constexpr int operandCount   = 2;   // byte, last-packet count
    inline constexpr int operandData    = 2;   // 62 bytes, data
    inline constexpr juce::uint8 addressMarker = 0xFF;

    // Where the fields of a version reply sit.
    inline constexpr int versionCodeAt = 2;    // big-endian uint32
    inline constexpr int versionTextAt = 7;    // four characters
    inline constexpr int versionTextLength = 4;

    inline void putLittleEndian32 (juce::uint8* at, juce::uint32 value)
    {
        for (int i = 0; i < 4; ++i)
            at[i] = (juce::uint8) (value >> (8 * i));
    }
}
