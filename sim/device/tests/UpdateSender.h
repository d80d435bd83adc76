// The update program's side of the protocol, as small as the model's tests need:
// command payloads built as the program builds them, sent through winport to a
// virtual controller, replies read with a time limit.
#pragma once

#include "DeviceTestSupport.h"
#include "qrv150sim/UpdateProtocol.h"

#include <array>
#include <cstring>
#include <numeric>
#include <optional>

namespace updatetest
{
using namespace qrv150sim::update;
using Payload = std::array<uint8_t, payloadSize>;

inline Payload command (uint8_t target, uint8_t op, std::initializer_list<uint8_t> operands = {})
{
    Payload payload {};
    payload[0] = target;
    payload[1] = op;
    std::copy (operands.begin(), operands.end(), payload.begin() + 2);
    return payload;
}

inline void storeLittleEndian (uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t> (value >> (8 * i));
}

// Erase and begin-block: address, 0xFF, length.
inline Payload rangeCommand (uint8_t op, uint8_t target, uint32_t address, uint32_t length)
{
    Payload payload = command (target, op);
    storeLittleEndian (&payload[2], address);
    payload[6] = 0xFF;
    storeLittleEndian (&payload[7], length);
    return payload;
}

inline Payload dataCommand (uint8_t target, const uint8_t* bytes, size_t count)
{
    Payload payload = command (target, opData);
    std::memcpy (&payload[2], bytes, count);
    return payload;
}

inline Payload checksumCommand (uint8_t target, uint32_t sum)
{
    Payload payload = command (target, opChecksum);
    storeLittleEndian (&payload[2], sum);
    return payload;
}

// One block's commands as the update program sends them: begin-block, data in
// pieces of 62 bytes, the count before the last piece, the checksum.
inline std::vector<Payload> blockCommands (uint8_t target, uint32_t address, const uint8_t* bytes, uint32_t length)
{
    std::vector<Payload> commands { rangeCommand (opBeginBlock, target, address, length) };
    for (uint32_t i = 0; i < length; i += dataPerCommand)
    {
        const uint32_t piece = std::min<uint32_t> (dataPerCommand, length - i);
        if (length - i <= dataPerCommand)
            commands.push_back (command (target, opLastPacketCount, { static_cast<uint8_t> (piece) }));
        commands.push_back (dataCommand (target, bytes + i, piece));
    }
    commands.push_back (checksumCommand (target, std::accumulate (bytes, bytes + length, uint32_t (0))));
    return commands;
}

class UpdateSender
{
public:
    // For a device in this process: ready once it has registered the reader.
    explicit UpdateSender (const qrv150sim::VirtualDevice& device) : UpdateSender (device.hidPath())
    {
        ready = ready && device.waitForReaders (1, std::chrono::seconds (5));
    }

    // For a device served by another process. The reader connects and tells its
    // access before the writer connects, and a device takes one new connection per
    // pass, so it knows the reader before the first command arrives.
    explicit UpdateSender (const std::string& hidPath)
    {
        reader = devicetest::openInterface (hidPath, GENERIC_READ, FILE_FLAG_OVERLAPPED);
        writer = devicetest::openInterface (hidPath, GENERIC_WRITE);
        event = CreateEventA (nullptr, TRUE, FALSE, nullptr);
        overlapped.hEvent = event;
        ready = reader != INVALID_HANDLE_VALUE && writer != INVALID_HANDLE_VALUE;
    }

    ~UpdateSender()
    {
        if (pending)
            CancelIo (reader);
        for (HANDLE handle : { reader, writer })
            if (handle != INVALID_HANDLE_VALUE)
                CloseHandle (handle);
        CloseHandle (event);
    }

    UpdateSender (const UpdateSender&) = delete;
    UpdateSender& operator= (const UpdateSender&) = delete;

    bool isReady() const { return ready; }
    DWORD readError() const { return error; }

    bool send (const Payload& payload)
    {
        uint8_t report[payloadSize + 1] = {};
        std::memcpy (report + 1, payload.data(), payloadSize);
        DWORD written = 0;
        return WriteFile (writer, report, sizeof report, &written, nullptr) && written == sizeof report;
    }

    // The next input payload; none when the time ran out (the read stays pending
    // for the next call) or the read failed (readError says why).
    std::optional<Payload> nextReply (DWORD timeoutMs = 5000)
    {
        DWORD read = 0;
        if (! pending)
        {
            ResetEvent (event);
            if (ReadFile (reader, buffer, sizeof buffer, &read, &overlapped))
                return payloadOf (read);
            if ((error = GetLastError()) != ERROR_IO_PENDING)
                return std::nullopt;
            pending = true;
        }
        if (WaitForSingleObject (event, timeoutMs) != WAIT_OBJECT_0)
            return std::nullopt;
        pending = false;
        if (! GetOverlappedResult (reader, &overlapped, &read, FALSE))
        {
            error = GetLastError();
            return std::nullopt;
        }
        return payloadOf (read);
    }

    std::optional<Payload> exchange (const Payload& payload)
    {
        return send (payload) ? nextReply() : std::nullopt;
    }

private:
    std::optional<Payload> payloadOf (DWORD read) const
    {
        if (read != sizeof buffer)
            return std::nullopt;
        Payload payload;
        std::memcpy (payload.data(), buffer + 1, payloadSize);
        return payload;
    }

    HANDLE reader = INVALID_HANDLE_VALUE;
    HANDLE writer = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED overlapped {};
    uint8_t buffer[payloadSize + 1] = {};
    bool pending = false;
    bool ready = false;
    DWORD error = 0;
};
} // namespace updatetest
