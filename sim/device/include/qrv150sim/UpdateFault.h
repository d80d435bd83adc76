// A fault the update model injects into its answer to one command: the
// `occurrence`-th command (1-based, counted over the model's life) of operation `op`.
#pragma once

#include "UpdateProtocol.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace qrv150sim
{
struct UpdateFault
{
    enum class Kind
    {
        noReply,     // the command is carried out, nothing is answered
        wrongEcho,   // byte 0 of the reply differs from the command's target
        errorStatus, // 0x81 with `value` as the code in byte 2
        otherStatus, // status byte `value` in place of the usual one
        busyForever, // (poll) this and every later poll answer busy; no block completes
        unplug,      // the device unplugs itself instead of answering
        delayedReply // the usual reply, sent `delay` later
    };

    uint8_t op = update::opHandshake;
    size_t occurrence = 1;
    Kind kind = Kind::noReply;
    uint8_t value = 0;
    std::chrono::milliseconds delay { 0 };

    static UpdateFault noReply (uint8_t op, size_t occurrence) { return { op, occurrence, Kind::noReply }; }
    static UpdateFault wrongEcho (uint8_t op, size_t occurrence) { return { op, occurrence, Kind::wrongEcho }; }
    static UpdateFault errorStatus (uint8_t op, size_t occurrence, uint8_t code) { return { op, occurrence, Kind::errorStatus, code }; }
    static UpdateFault otherStatus (uint8_t op, size_t occurrence, uint8_t status) { return { op, occurrence, Kind::otherStatus, status }; }
    static UpdateFault busyForever (size_t pollOccurrence) { return { update::opPoll, pollOccurrence, Kind::busyForever }; }
    static UpdateFault unplug (uint8_t op, size_t occurrence) { return { op, occurrence, Kind::unplug }; }
    static UpdateFault delayedReply (uint8_t op, size_t occurrence, std::chrono::milliseconds by)
    {
        return { op, occurrence, Kind::delayedReply, 0, by };
    }

    std::string describe() const; // "no reply to data #2115", for logs and test names
};
} // namespace qrv150sim
