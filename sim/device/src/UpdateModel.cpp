/*
 * Plays the controller's side of the update protocol. Each output report is decoded into a
 * command, checked against the protocol and against the one open Block, then carried out or
 * refused with error code 5, possibly altered by an injected fault, and sent back through the
 * device. The flash image, command log, per-op counts, block and counters change only under
 * `lock`. Event lines collect in `events`, and the callbacks, delay, reply and unplug happen after
 * the lock is released. A block takes begin-block, data commands, a count before the last data
 * command, a checksum, then polls until it is copied to the flash.
 */
#include "qrv150sim/UpdateModel.h"
#include "qrv150sim/VirtualDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <optional>
#include <thread>

namespace qrv150sim
{
using namespace update;

namespace
{
// The attribute lets the compiler check the arguments against the printf pattern.
std::string format (const char* pattern, ...) __attribute__ ((format (printf, 1, 2)));

std::string format (const char* pattern, ...)
{
    char text[256];
    va_list arguments;
    va_start (arguments, pattern);
    // Text longer than 255 characters is cut short by vsnprintf.
    std::vsnprintf (text, sizeof text, pattern, arguments);
    va_end (arguments);
    return text;
}

uint32_t littleEndian32 (const uint8_t* bytes)
{
    // Bytes 78 56 34 12 give 0x12345678.
    return uint32_t (bytes[0]) | uint32_t (bytes[1]) << 8 | uint32_t (bytes[2]) << 16 | uint32_t (bytes[3]) << 24;
}

bool isDeviceOp (uint8_t op)
{
    // These four ops go to the controller target 0xF0; every other known op goes to a section
    // target.
    return op == opHandshake || op == opQueryVersion || op == opFinish || op == opAbort;
}

UpdateCommand decode (const uint8_t* report, size_t length)
{
    UpdateCommand command;
    command.receivedAt = std::chrono::steady_clock::now();
    // The report ID byte is skipped and at most 64 payload bytes are copied. A shorter report
    // leaves the rest zero, and a report of 0 or 1 bytes decodes as an all-zero payload.
    if (length > 1)
        std::copy (report + 1, report + std::min (length, payloadSize + 1), command.payload.begin());
    const uint8_t* payload = command.payload.data();
    command.target = payload[0];
    command.op = payload[1];
    // Byte 6, between address and length, is not decoded; blockViolation requires it to be 0xFF.
    if (command.op == opErase || command.op == opBeginBlock)
    {
        command.address = littleEndian32 (payload + 2);
        command.length = littleEndian32 (payload + 7);
    }
    else if (command.op == opChecksum)
        command.checksum = littleEndian32 (payload + 2);
    else if (command.op == opLastPacketCount)
        command.count = payload[2];
    return command;
}

// The first payload byte after a command's operands; every byte from there on must be 0.
size_t paddingStart (const UpdateCommand& command, uint8_t pendingCount)
{
    switch (command.op)
    {
        case opErase:
        case opBeginBlock: return 11;
        case opChecksum: return 6;
        case opLastPacketCount: return 3;
        // A count of 10 makes bytes 2 to 11 data, so padding starts at 12. A full data command
        // fills bytes 2 to 63 and has no padding.
        case opData: return pendingCount != 0 ? 2u + pendingCount : payloadSize;
        default: return 2;
    }
}

std::string rangeText (uint32_t address, uint32_t length)
{
    return format ("0x%06X + 0x%X", address, length);
}
} // namespace

uint8_t initialFlashByte (size_t address)
{
    // The value depends only on the address, so a test can recompute what any untouched byte must
    // still hold.
    return static_cast<uint8_t> ((address * 0x9D) ^ (address >> 9) ^ 0x3C);
}

UpdateModel::UpdateModel() : UpdateModel (Options {})
{
}

UpdateModel::UpdateModel (Options modelOptions) : options (std::move (modelOptions)), flashImage (flashSize)
{
    // initialFlash bytes beyond flashSize are ignored.
    for (size_t address = 0; address < flashSize; ++address)
        flashImage[address] = address < options.initialFlash.size() ? options.initialFlash[address] : initialFlashByte (address);
}

void UpdateModel::onOutputReport (VirtualDevice& device, const uint8_t* report, size_t length)
{
    // Decoding and onCommand run before the lock is taken, so the callback may call this model's
    // accessors without deadlocking.
    const UpdateCommand command = decode (report, length);
    if (options.onCommand)
        options.onCommand (command);
    Answer result;
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> guard (lock);
        // Only a 65-byte report whose ID byte is 0 counts as well formed; anything else is refused
        // before any protocol check.
        const bool wellFormed = length == payloadSize + 1 && report[0] == 0;
        result = answer (command, wellFormed ? std::string()
                                             : format ("a report of %zu bytes with ID %u; the controller takes 65-byte reports with ID 0",
                                                       length, length > 0 ? report[0] : 0));
        // The swap takes this call's event lines out and leaves `events` empty for the next
        // report.
        lines.swap (events);
    }
    // This wakes waitForCommands and waitForFinish, which both wait on `changed`.
    changed.notify_all();
    if (options.onEvent)
        for (const auto& line : lines)
            options.onEvent (line);
    // The sleep runs on the server thread, so it also holds up every later output report.
    if (result.delay.count() > 0)
        std::this_thread::sleep_for (result.delay);
    // An unplug replaces the reply; nothing is sent.
    if (result.unplug)
        device.unplug();
    else if (result.send)
        device.sendInputReport (result.report.data(), result.report.size());
}

// Records the command, carries it out unless it breaks the protocol (then it is
// refused with the code for an unexpected command), and applies a fault aimed at it.
UpdateModel::Answer UpdateModel::answer (const UpdateCommand& command, const std::string& framingProblem)
{
    // The command is recorded before it is checked, so refused commands appear in commands() and
    // count towards occurrences.
    received.push_back (command);
    // For example, the third data command gets occurrence 3, even if an earlier one was refused.
    const size_t occurrence = ++receivedByOp[command.op];
    const auto fault = std::find_if (faults.begin(), faults.end(), [&] (const UpdateFault& f) {
        return f.op == command.op && f.occurrence == occurrence;
    });
    std::optional<UpdateFault> aimed;
    if (fault != faults.end())
    {
        aimed = *fault;
        // A fault is removed once matched, so each fault applies to one command only.
        faults.erase (fault);
        // The flag is set before carryOut, so the poll the fault names already answers busy.
        busyForever = busyForever || aimed->kind == UpdateFault::Kind::busyForever;
    }

    Answer result;
    // A framing problem takes precedence, and the protocol checks are then skipped.
    if (const std::string problem = framingProblem.empty() ? violationOf (command) : framingProblem; ! problem.empty())
    {
        const std::string line = format ("command %zu (%s to 0x%02X): ", received.size(), opName (command.op).c_str(), command.target) + problem;
        violationList.push_back (line);
        note ("violation: " + line);
        result = reply (command, replyError, errorCodeUnexpected);
        // A refused finish gets no answer, the same as an accepted one.
        result.send = command.op != opFinish;
    }
    else
        result = carryOut (command);

    // The fault is applied to refusals as well as to carried-out answers.
    if (aimed)
        applyFault (*aimed, result);
    return result;
}

std::string UpdateModel::violationOf (const UpdateCommand& command) const
{
    const uint8_t op = command.op;
    // Any op at or above opCount (10) is unknown.
    if (op >= opCount)
        return format ("unknown operation 0x%02X", op);
    if (isDeviceOp (op) && command.target != deviceTarget)
        return format ("wrong target 0x%02X: this command goes to the controller, 0xF0", command.target);
    if (! isDeviceOp (op) && sectionRange (command.target) == nullptr)
        return format ("wrong target 0x%02X: this command goes to a section, 0xF1, 0xF2 or 0xF7", command.target);

    std::string problem;
    if (op == opErase || op == opBeginBlock)
        problem = blockViolation (command);
    else if (op == opData || op == opLastPacketCount || op == opChecksum || op == opPoll)
        problem = dataViolation (command);
    else if (op == opFinish && block.open)
        problem = "finish while the block at " + rangeText (block.address, block.length) + " is unfinished";
    if (! problem.empty())
        return problem;

    // Padding is checked only after every other check has passed, so a command reports just its
    // first problem.
    const size_t from = paddingStart (command, op == opData ? block.pendingCount : 0);
    for (size_t i = from; i < payloadSize; ++i)
        if (command.payload[i] != 0)
            return format ("payload byte %zu is 0x%02X; every byte after the operands must be 0", i, command.payload[i]);
    return {};
}

// Erase and begin-block: address, 0xFF, length.
std::string UpdateModel::blockViolation (const UpdateCommand& command) const
{
    // The erase and begin-block layout is: address in bytes 2 to 5, 0xFF in byte 6, length in
    // bytes 7 to 10.
    if (command.payload[6] != 0xFF)
        return format ("byte 6 is 0x%02X, not 0xFF", command.payload[6]);
    // The sum is taken in 64 bits so that it cannot wrap. For example, address 0x1FFFFF with
    // length 2 ends at 0x200001, beyond 0x200000.
    if (uint64_t (command.address) + command.length > flashSize)
        return rangeText (command.address, command.length) + " reaches beyond the 2 MiB flash";
    // An erase is only checked against the flash bounds. It may cover any range, of any length
    // including 0, as long as its target is a valid section.
    if (command.op == opErase)
        return {};
    if (command.length == 0)
        return "a block of no bytes";
    if (command.length > maxBlockLength)
        return format ("a block of 0x%X bytes is longer than the controller's 0x%X-byte buffer", command.length, maxBlockLength);
    // The dereference cannot fail: violationOf has already refused targets without a range.
    const SectionRange& section = *sectionRange (command.target);
    // For example, for 0xF7 (0x1D0000 to 0x1E0000), a block at 0x1DFF00 of 0x200 bytes ends at
    // 0x1E0100 and is refused.
    if (command.address < section.begin || uint64_t (command.address) + command.length > section.end)
        return format ("block %s is not inside section 0x%02X (0x%06X to 0x%06X)", rangeText (command.address, command.length).c_str(),
                       section.target, section.begin, section.end);
    // Only handshake, abort, a dropped checksum or a completed poll closes the open block.
    if (block.open)
        return "block announced while the block at " + rangeText (block.address, block.length) + " is unfinished";
    return {};
}

// Data, count, checksum and poll: they belong to the open block.
std::string UpdateModel::dataViolation (const UpdateCommand& command) const
{
    if (! block.open)
        return "no block has been begun";
    if (command.target != block.target)
        return format ("the open block belongs to section 0x%02X", block.target);
    // This cannot underflow: a data command adds 62 bytes only while more than 62 remain, and
    // otherwise adds exactly the announced count.
    const size_t remaining = block.length - block.received.size();
    switch (command.op)
    {
        case opData:
            if (block.verified)
                return "data after the block's checksum";
            if (block.pendingCount != 0)
                return {};
            if (remaining == 0)
                return format ("more data than the block's 0x%X bytes", block.length);
            // Even when the last data command is full, a count must come first. For example, a
            // 124-byte block takes data (62 remain), then count 62, then data.
            if (remaining <= dataPerCommand)
                return format ("data for the block's last %zu bytes without a count command first", remaining);
            return {};
        case opLastPacketCount:
            if (block.verified)
                return "count after the block's checksum";
            if (block.pendingCount != 0)
                return "a second count before the data command the first one announced";
            if (command.count == 0 || command.count > dataPerCommand)
                return format ("count %u is outside 1 to 62", command.count);
            // The count must equal the remaining bytes exactly; for a 130-byte block after two
            // data commands, that is 6.
            if (command.count != remaining)
                return format ("count %u, but the block still needs %zu bytes", command.count, remaining);
            return {};
        case opChecksum:
            if (block.verified)
                return "a second checksum for the block";
            if (block.pendingCount != 0)
                return "checksum before the data command the count announced";
            if (remaining != 0)
                return format ("checksum after 0x%zX of the block's 0x%X bytes", block.received.size(), block.length);
            return {};
        default: // poll
            return block.verified ? std::string() : "poll before the block's checksum was accepted";
    }
}

UpdateModel::Answer UpdateModel::carryOut (const UpdateCommand& command)
{
    const uint8_t* operands = command.payload.data() + 2;
    switch (command.op)
    {
        case opHandshake:
            // A handshake discards any open block without counting an abort.
            block = {}; // a new session
            note ("handshake");
            return reply (command, replyAck);
        case opQueryVersion:
            note ("version query");
            return versionReply (command);
        case opErase:
            // The range was checked against the flash size in blockViolation.
            std::fill_n (flashImage.begin() + command.address, command.length, uint8_t (0xFF));
            note (format ("erase 0x%02X: ", command.target) + rangeText (command.address, command.length));
            return reply (command, replyAck);
        case opBeginBlock:
            block = {};
            block.open = true;
            block.target = command.target;
            block.address = command.address;
            block.length = command.length;
            block.received.reserve (command.length);
            return reply (command, replyAck);
        case opData:
        {
            // Only the announced bytes are taken from the operands; the bytes after them were
            // already checked to be zero.
            const size_t bytes = block.pendingCount != 0 ? block.pendingCount : dataPerCommand;
            block.received.insert (block.received.end(), operands, operands + bytes);
            block.pendingCount = 0;
            return reply (command, replyAck);
        }
        case opLastPacketCount:
            block.pendingCount = command.count;
            return reply (command, replyAck);
        case opChecksum:
        {
            // The sum is a plain byte sum that wraps modulo 2^32.
            const uint32_t sum = std::accumulate (block.received.begin(), block.received.end(), uint32_t (0));
            if (sum == command.checksum)
            {
                block.verified = true;
                return reply (command, replyAck);
            }
            note (format ("checksum 0x%08X differs from the block's 0x%08X; block at %s dropped", command.checksum, sum,
                          rangeText (block.address, block.length).c_str()));
            // The block is dropped, so the following data, count, checksum or poll is refused
            // until a new begin-block.
            block = {};
            return reply (command, replyError, errorCodeChecksum);
        }
        case opPoll:
            return poll (command);
        case opFinish:
        {
            finish();
            Answer none = reply (command, replyAck);
            none.send = false; // the finish command is never answered
            return none;
        }
        default: // abort
            block = {};
            ++aborts;
            note ("abort");
            return reply (command, replyAck);
    }
}

UpdateModel::Answer UpdateModel::reply (const UpdateCommand& command, uint8_t status, uint8_t code) const
{
    Answer result;
    // The reply echoes the command's target in byte 0, then the status and code; report[0] stays 0
    // as the report ID, and the rest stays zero.
    result.byte (0) = command.target;
    result.byte (1) = status;
    result.byte (2) = code;
    return result;
}

UpdateModel::Answer UpdateModel::versionReply (const UpdateCommand& command) const
{
    Answer result = reply (command, replyVersion);
    for (size_t i = 0; i < 4; ++i)
    {
        // The version code is sent big-endian, so 0x20231120 gives 20 23 11 20 in bytes 2 to 5.
        result.byte (2 + i) = static_cast<uint8_t> (options.versionCode >> (24 - 8 * i));
        // Text shorter than four characters is padded with 0, and text longer than four is cut.
        result.byte (7 + i) = options.versionTextErased ? 0xFF
                              : i < options.versionText.size() ? static_cast<uint8_t> (options.versionText[i]) : 0;
    }
    return result;
}

// Busy for the configured number of polls (0x83 and 0x84 in turn), then the block
// goes to the flash and the poll answers done.
UpdateModel::Answer UpdateModel::poll (const UpdateCommand& command)
{
    // With busyPolls 3, the polls answer 0x83, 0x84, 0x83, and the fourth writes the block.
    // busyForever keeps the answers alternating indefinitely.
    if (busyForever || block.polls < options.busyPolls)
        return reply (command, block.polls++ % 2 == 0 ? replyBusy : replyBusyAlt);
    // Exactly `length` bytes have arrived, because the checksum checked that nothing remained.
    std::copy (block.received.begin(), block.received.end(), flashImage.begin() + block.address);
    ++blocks;
    note (format ("block 0x%02X at %s written", block.target, rangeText (block.address, block.length).c_str()));
    // Closing the block lets a finish or a new begin-block through.
    block = {};
    return reply (command, replyBlockDone);
}

void UpdateModel::finish()
{
    ++finishes;
    note ("finish");
    if (options.flashFileOnFinish.empty())
        return;
    std::string error;
    // The file is written on the server thread with the lock held, so the accessors wait until it
    // is done.
    note (writeFlashFile (options.flashFileOnFinish, error) ? "flash saved to " + options.flashFileOnFinish
                                                             : "cannot save the flash to " + options.flashFileOnFinish + ": " + error);
}

void UpdateModel::applyFault (const UpdateFault& fault, Answer& result)
{
    note ("fault: " + fault.describe());
    switch (fault.kind)
    {
        case UpdateFault::Kind::noReply: result.send = false; break;
        case UpdateFault::Kind::wrongEcho:
            // XOR with 0x0F changes the low four bits, so the echo always differs; for example,
            // 0xF1 becomes 0xFE.
            result.byte (0) ^= 0x0F;
            result.send = true;
            break;
        case UpdateFault::Kind::errorStatus:
            // report index 2 is payload byte 1, so everything after the target is cleared before
            // the status and code are set.
            std::fill (result.report.begin() + 2, result.report.end(), uint8_t (0));
            result.byte (1) = replyError;
            result.byte (2) = fault.value;
            result.send = true;
            break;
        case UpdateFault::Kind::otherStatus:
            result.byte (1) = fault.value;
            result.send = true;
            break;
        case UpdateFault::Kind::busyForever: break; // already in the answer
        case UpdateFault::Kind::unplug:
            result.unplug = true;
            result.send = false;
            break;
        // A delay changes only the timing; whether the reply is sent stays as it was.
        case UpdateFault::Kind::delayedReply: result.delay = fault.delay; break;
    }
}

void UpdateModel::note (std::string line)
{
    // The line is delivered to onEvent by onOutputReport after the lock is released.
    events.push_back (std::move (line));
}

void UpdateModel::injectFault (const UpdateFault& fault)
{
    std::lock_guard<std::mutex> guard (lock);
    faults.push_back (fault);
}

void UpdateModel::clearFaults()
{
    std::lock_guard<std::mutex> guard (lock);
    faults.clear();
    // Clearing also ends a busyForever that was already triggered.
    busyForever = false;
}

std::vector<uint8_t> UpdateModel::flash() const
{
    std::lock_guard<std::mutex> guard (lock);
    return flashImage;
}

std::vector<UpdateCommand> UpdateModel::commands() const
{
    std::lock_guard<std::mutex> guard (lock);
    return received;
}

size_t UpdateModel::commandCount() const
{
    std::lock_guard<std::mutex> guard (lock);
    return received.size();
}

size_t UpdateModel::commandCount (uint8_t op) const
{
    std::lock_guard<std::mutex> guard (lock);
    // The count includes refused commands.
    return receivedByOp[op];
}

std::vector<std::string> UpdateModel::violations() const
{
    std::lock_guard<std::mutex> guard (lock);
    return violationList;
}

size_t UpdateModel::blocksWritten() const
{
    std::lock_guard<std::mutex> guard (lock);
    return blocks;
}

size_t UpdateModel::finishCount() const
{
    std::lock_guard<std::mutex> guard (lock);
    return finishes;
}

size_t UpdateModel::abortCount() const
{
    std::lock_guard<std::mutex> guard (lock);
    return aborts;
}

bool UpdateModel::waitForCommands (size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard (lock);
    return changed.wait_for (guard, timeout, [&] { return received.size() >= count; });
}

bool UpdateModel::waitForFinish (std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard (lock);
    // This is true after any finish since construction, so after a first finish it returns at
    // once.
    return changed.wait_for (guard, timeout, [&] { return finishes > 0; });
}

bool UpdateModel::saveFlash (const std::string& path, std::string& error) const
{
    std::lock_guard<std::mutex> guard (lock);
    // The lock is held for the whole write, so the model's answers wait until it is done.
    return writeFlashFile (path, error);
}

bool UpdateModel::writeFlashFile (const std::string& path, std::string& error) const
{
    const std::string partial = path + ".part";
    std::FILE* file = std::fopen (partial.c_str(), "wb");
    if (file == nullptr)
    {
        error = std::strerror (errno);
        return false;
    }
    // errno is read straight after the failed write, before fclose can change it.
    int failure = std::fwrite (flashImage.data(), 1, flashImage.size(), file) == flashImage.size() ? 0 : errno;
    if (std::fclose (file) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && std::rename (partial.c_str(), path.c_str()) != 0)
        failure = errno;
    if (failure == 0)
        return true;
    error = std::strerror (failure);
    // The partial file is removed after any failure that follows a successful open.
    std::remove (partial.c_str());
    return false;
}
} // namespace qrv150sim
