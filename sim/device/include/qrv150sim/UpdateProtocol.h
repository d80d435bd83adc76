// The controller's side of the firmware update protocol: command and reply
// payload values, the flash and the address ranges of its sections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qrv150sim::update
{
inline constexpr size_t payloadSize = 64;   // the report is 65 bytes: report ID 0, then this
inline constexpr size_t flashSize = 0x200000;
inline constexpr size_t dataPerCommand = 62; // payload bytes 2 to 63 of a data command
inline constexpr uint32_t maxBlockLength = 0x20000; // the controller's block buffer

inline constexpr uint8_t deviceTarget = 0xF0;

enum Op : uint8_t
{
    opHandshake = 0x00,
    opQueryVersion = 0x01,
    opBeginBlock = 0x02,
    opData = 0x03,
    opChecksum = 0x04,
    opPoll = 0x05,
    opFinish = 0x06,
    opLastPacketCount = 0x07,
    opErase = 0x08,
    opAbort = 0x09,
};
inline constexpr int opCount = 10;

enum Status : uint8_t
{
    replyAck = 0x80,
    replyError = 0x81,
    replyVersion = 0x82,
    replyBusy = 0x83,
    replyBusyAlt = 0x84,
    replyBlockDone = 0x85,
};

// The error code a controller gives a command it cannot make sense of.
inline constexpr uint8_t errorCodeUnexpected = 5;
// The error code of a checksum that differs from the block received.
inline constexpr uint8_t errorCodeChecksum = 2;

// Where each section's blocks may be written: [begin, end).
struct SectionRange
{
    uint8_t target;
    uint32_t begin;
    uint32_t end;
};

inline constexpr SectionRange sectionRanges[3] = {
    { 0xF1, 0x000000, 0x090000 },
    { 0xF2, 0x090000, 0x1CE000 },
    { 0xF7, 0x1D0000, 0x1E0000 },
};

inline const SectionRange* sectionRange (uint8_t target)
{
    for (const auto& range : sectionRanges)
        if (range.target == target)
            return &range;
    return nullptr;
}

// "handshake", "data", ... for messages; "op 0x0B" for an unknown one.
std::string opName (uint8_t op);

// Data commands a block of `length` bytes takes (the last one after a count command).
inline constexpr size_t dataCommandsFor (size_t length)
{
    return (length + dataPerCommand - 1) / dataPerCommand;
}
} // namespace qrv150sim::update
