// A controller answering the firmware update protocol: it keeps a 2 MiB flash,
// writes each block there once its checksum matched and a poll found it done,
// checks every command's target and operands and records what breaks the
// protocol, and injects faults into chosen answers. Thread-safe: the device's
// server thread drives it, tests inspect and script it from their own threads.
#pragma once

#include "DeviceModel.h"
#include "UpdateFault.h"
#include "UpdateProtocol.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qrv150sim
{
// One command as the controller received it.
struct UpdateCommand
{
    uint8_t target = 0;
    uint8_t op = 0;
    uint32_t address = 0;  // erase and begin-block: bytes 2 to 5
    uint32_t length = 0;   // erase and begin-block: bytes 7 to 10
    uint32_t checksum = 0; // checksum: bytes 2 to 5
    uint8_t count = 0;     // last-packet count: byte 2
    std::array<uint8_t, update::payloadSize> payload {};
    std::chrono::steady_clock::time_point receivedAt; // when the controller took it
};

// The flash's content before anything is written: a pattern no update file has,
// so that regions an update must not touch can be checked.
uint8_t initialFlashByte (size_t address);

class UpdateModel : public DeviceModel
{
public:
    struct Options
    {
        uint32_t versionCode = 0x20231120; // sent big-endian in reply bytes 2 to 5
        std::string versionText = "1.04";  // reply bytes 7 to 10 (the first four characters)
        bool versionTextErased = false;    // send FF FF FF FF, which the program reads as "0.00"
        int busyPolls = 1;                 // busy answers (0x83, 0x84, ...) before a block is done
        std::vector<uint8_t> initialFlash; // empty: initialFlashByte; shorter: the rest from it
        std::string flashFileOnFinish;     // when set, the flash is saved there at every finish
        // Called on the server thread, outside the model's lock, with one line per
        // notable event (erase, block written, finish, abort, violation, fault).
        std::function<void (const std::string&)> onEvent;
        // Called on the server thread as each command arrives, before it is carried
        // out and answered, outside the model's lock: the sender still awaits the
        // reply, so what it set before sending holds.
        std::function<void (const UpdateCommand&)> onCommand;
    };

    UpdateModel();
    explicit UpdateModel (Options options);

    void onOutputReport (VirtualDevice& device, const uint8_t* report, size_t length) override;

    // Each fault applies once, to the command it names; busyForever stays until cleared.
    void injectFault (const UpdateFault& fault);
    void clearFaults();

    std::vector<uint8_t> flash() const;
    std::vector<UpdateCommand> commands() const;
    size_t commandCount() const;
    size_t commandCount (uint8_t op) const;
    std::vector<std::string> violations() const;
    size_t blocksWritten() const;
    size_t finishCount() const;
    size_t abortCount() const;

    bool waitForCommands (size_t count, std::chrono::milliseconds timeout) const;
    bool waitForFinish (std::chrono::milliseconds timeout) const;

    // Writes the flash to `path` (through a temporary file renamed into place, so a
    // reader never sees half of it); on failure `error` says why.
    bool saveFlash (const std::string& path, std::string& error) const;

private:
    struct Block
    {
        bool open = false;
        uint8_t target = 0;
        uint32_t address = 0;
        uint32_t length = 0;
        std::vector<uint8_t> received;
        uint8_t pendingCount = 0; // a count command announced the last data command
        bool verified = false;    // its checksum matched
        int polls = 0;
    };

    struct Answer
    {
        bool send = true;
        std::array<uint8_t, update::payloadSize + 1> report {}; // report ID 0, then the payload
        std::chrono::milliseconds delay { 0 };
        bool unplug = false;

        uint8_t& byte (size_t payloadIndex) { return report[payloadIndex + 1]; }
    };

    // Everything below runs with `lock` held.
    Answer answer (const UpdateCommand& command, const std::string& framingProblem);
    Answer carryOut (const UpdateCommand& command);
    std::string violationOf (const UpdateCommand& command) const;
    std::string blockViolation (const UpdateCommand& command) const;
    std::string dataViolation (const UpdateCommand& command) const;
    Answer reply (const UpdateCommand& command, uint8_t status, uint8_t code = 0) const;
    Answer versionReply (const UpdateCommand& command) const;
    Answer poll (const UpdateCommand& command);
    void applyFault (const UpdateFault& fault, Answer& answer);
    void finish();
    void note (std::string line);
    bool writeFlashFile (const std::string& path, std::string& error) const;

    const Options options;
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<uint8_t> flashImage;
    std::vector<UpdateCommand> received;
    std::array<size_t, 256> receivedByOp {};
    std::vector<std::string> violationList;
    std::vector<UpdateFault> faults;
    bool busyForever = false;
    Block block;
    size_t blocks = 0;
    size_t finishes = 0;
    size_t aborts = 0;
    std::vector<std::string> events; // lines for options.onEvent, sent after the lock is released
};
} // namespace qrv150sim
