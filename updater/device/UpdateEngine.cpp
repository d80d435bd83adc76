/*
 * The worker thread's update run: run() loops with a pause before each pass, and performStep
 * dispatches on the state to one step, until completion or an error ends the thread. The steps
 * share sectionIndex, blockStart, bytesDone and progress, taking the sections in order and each
 * section in blocks of blockSize bytes. Each step sends commands through sendCommand or transact
 * and picks the next state from status byte 1 of the reply. requestRefresh posts a screen update
 * only when a shown field has changed.
 */
#include "MainComponent.h"

#include "HidCtrl.h"
#include "UpdateProtocol.h"

#include <cstring>

using namespace UpdateProtocol;

namespace
{
    // For example, a section of 0x13E000 bytes goes out as nine full blocks and a last block of
    // 0x1E000.
    constexpr int blockSize = 0x20000;
    constexpr int passPauseMs = 1;
    // A wait of -1 returns only when the thread is notified or asked to stop.
    constexpr int untilWoken = -1;
    constexpr int pollPauseMs = 100;

    // The erase command's operands by the index of the first section to write: the
    // address is the last section's, and the length is what of it will be written.
    struct EraseOperands
    {
        juce::uint32 address;
        juce::uint32 length;
    };

    // Row 1 matches the 0x1000 bytes that queryDeviceVersion leaves in section 2 when section 0 is
    // skipped.
    constexpr EraseOperands eraseOperands[3] = {
        { 0x1D0000, 0x10000 },
        { 0x1D0000, 0x1000 },
        { 0, 0 },
    };

    // The address goes to byte 2, the 0xFF marker to byte 6 and the length to byte 7, all
    // little-endian.
    void putBlockOperands (juce::uint8* command, juce::uint32 address, juce::uint32 length)
    {
        putLittleEndian32 (command + operandAddress, address);
        command[operandMarker] = addressMarker;
        putLittleEndian32 (command + operandLength, length);
    }
}

//==============================================================================
void MainComponent::run()
{
    // The steps change waitMs through its reference: the checksum step raises it to pollPauseMs,
    // and a finished block sets it back to passPauseMs.
    int waitMs = passPauseMs;

    // The counters belong to this run alone.
    sectionIndex = 0;
    blockStart = 0;
    bytesDone = 0;

    do
    {
        requestRefresh();

        // On the version screen a pass has nothing to do until Start, Close or the
        // controller's removal wakes the worker (notify, stopThread); passing every
        // millisecond there would only spend the processor while the user reads.
        // Start's pass goes straight into the erase, which may wait a whole reply
        // time-out: its screen is asked for first.
        if (state == stateReady)
        {
            wait (untilWoken);
            requestRefresh();
        }
        else
        {
            wait (waitMs);
        }

        // The section is copied before the step so that requestRefresh sees the one this pass
        // works on.
        currentSection = sectionIndex;

        performStep (waitMs);

        // The state is read once so that both checks below see the same value.
        const auto now = state.load();

        if (now == stateCompleted)
        {
            finishRun();
        }
        else if (isErrorState (now))
        {
            requestRefresh();
            signalThreadShouldExit();
        }
    }
    while (! threadShouldExit());
}

void MainComponent::performStep (int& waitMs)
{
    switch (state.load())
    {
        case stateInitial:       connectStep(); break;
        case stateReady:         break;
        case stateErase:         eraseStep(); break;
        case stateBeginBlock:    beginBlockStep(); break;
        case stateTransferBlock: transferBlockStep(); break;
        case stateSendChecksum:  sendChecksumStep (waitMs); break;
        case statePollBlock:     pollBlockStep (waitMs); break;
        // Any other state, error states included, becomes errorUnexpected.
        default:                 setState (errorUnexpected); break;
    }
}

// The screens show of the worker's fields only the state, the section and the erase
// mark; a pass that changed none of them since the last request has nothing new to
// show, so an idle worker passing every millisecond posts nothing.
void MainComponent::requestRefresh()
{
    // The state fills the low 32 bits, the section starts at bit 32 and the erase mark sits at bit
    // 40. For example, state 3, section 1 and erased gives 0x10100000003.
    const auto view = (juce::int64) (juce::uint32) state.load()
                    | ((juce::int64) currentSection.load() << 32)
                    | ((juce::int64) (firstSectionErased ? 1 : 0) << 40);

    if (view == lastRequestedView)
        return;

    lastRequestedView = view;
    const juce::ScopedLock hold (screenLock);
    triggerAsyncUpdate();
}

void MainComponent::finishRun()
{
    // The finish command is written but no reply is awaited, and then the run ends.
    progress = 1.0;
    prepareCommand (deviceTarget, opFinish);
    hidCtrl->write (commandBuffer);
    requestRefresh();
    finished = 1;
    signalThreadShouldExit();
}

//==============================================================================
void MainComponent::connectStep()
{
    // When handshake or computeTotalBytes fails, it has already set an error state, which ends the
    // run.
    if (handshake() && computeTotalBytes())
        setState (stateReady);
}

bool MainComponent::computeTotalBytes()
{
    // Only sections marked to write are counted. When the versions match, that is 0x13E000 +
    // 0x1000 bytes.
    for (const auto& section : sections)
        if (section.status == sectionToWrite)
            totalBytes += (juce::int64) section.length;

    if (totalBytes > 0)
        return true;

    setState (errorUnexpected);
    return false;
}

juce::uint32 MainComponent::byteSum (const juce::MemoryBlock& block)
{
    // The sum wraps at 32 bits. A full block sums to at most 0x20000 × 255 = 0x1FE0000, so it
    // never wraps.
    juce::uint32 sum = 0;
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    for (size_t i = 0; i < block.getSize(); ++i)
        sum += bytes[i];

    return sum;
}

void MainComponent::eraseStep()
{
    int k = 0;
    // Only the first section to write is erased, and writing starts from it.
    while (k < 3 && sections[(size_t) k].status != sectionToWrite)
        ++k;

    if (k == 3)
    {
        // Unreachable: stateReady needs something to write.
        setState (errorUnexpected);
        return;
    }

    sectionIndex = k;

    if (k == 0)
        firstSectionErased = true;

    prepareCommand (sections[(size_t) k].sectionId, opErase);
    putBlockOperands (commandBuffer, eraseOperands[k].address, eraseOperands[k].length);

    if (! sendCommand())
        return;

    setState (lastReply[1] == replyAck ? stateBeginBlock : errorUnexpected);
}

void MainComponent::beginBlockStep()
{
    if (sectionIndex >= 3)
    {
        setState (stateCompleted);
        return;
    }

    const auto& section = sections[(size_t) sectionIndex];

    // A skipped section costs one pass and no command.
    if (section.status != sectionToWrite)
    {
        ++sectionIndex;
        currentSection = sectionIndex;
        return;
    }

    // bytesDone counts the bytes of this section already sent. For example, after nine blocks of
    // section 0xF2 it is 0x120000, which gives address 0x1B0000 and length 0x1E000.
    const auto address = (juce::uint32) (section.deviceAddress + (juce::uint64) bytesDone);
    const auto length = (juce::uint32) juce::jmin ((juce::int64) section.length - bytesDone, (juce::int64) blockSize);

    prepareCommand (section.sectionId, opBeginBlock);
    putBlockOperands (commandBuffer, address, length);

    if (! sendCommand())
        return;

    setState (lastReply[1] == replyAck ? stateTransferBlock : errorUnexpected);
}

void MainComponent::transferBlockStep()
{
    const auto& section = sections[(size_t) sectionIndex];
    // The file is opened again for each block and closed as soon as the block is read.
    std::unique_ptr<juce::FileInputStream> stream (section.file.createInputStream());

    if (stream == nullptr || ! stream->openedOk())
    {
        setState (errorFileStream);
        return;
    }

    const auto n = (int) juce::jmin ((juce::int64) section.length - bytesDone, (juce::int64) blockSize);

    // Bytes the file no longer holds stay zero and go out as zeros.
    juce::MemoryBlock block ((size_t) n, true);
    // If seeking fails, nothing is read and the whole block goes out as zeros.
    if (stream->setPosition ((juce::int64) section.fileOffset + blockStart))
        stream->read (block.getData(), n);
    stream.reset();

    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    const double base = progress;

    // For example, a block of 0x20000 bytes takes 2114 full packets of 62 bytes and a last packet
    // of 4 bytes. A remainder of exactly 62 also takes the last-packet path.
    for (int i = 0; i < n; i += packetDataSize)
    {
        progress = base + (double) i / (double) totalBytes;
        const int remaining = n - i;
        bool replied = true;

        if (remaining > packetDataSize)
        {
            bytesDone += packetDataSize;
            prepareCommand (section.sectionId, opData);
            std::memcpy (commandBuffer + operandData, bytes + i, packetDataSize);
            replied = transact();
        }
        else
        {
            bytesDone += remaining;
            // The count command goes first, and then a data command carries the remaining bytes.
            // The rest of its 62 data bytes stay zero from prepareCommand.
            prepareCommand (section.sectionId, opLastPacketCount);
            commandBuffer[operandCount] = (juce::uint8) remaining;
            replied = transact();

            if (replied && ! threadShouldExit())
            {
                if (lastReply[1] != replyAck || state == errorUnexpected)
                    setState (errorUnexpected);

                prepareCommand (section.sectionId, opData);
                std::memcpy (commandBuffer + operandData, bytes + i, (size_t) remaining);
                replied = transact();
            }
        }

        if (! replied)
        {
            setState (errorNoReply);
            break;
        }

        if (threadShouldExit())
            break;

        if (lastReply[1] != replyAck || state == errorUnexpected)
            setState (errorUnexpected);
    }

    // The checksum is only sent for a block whose transfer kept the state. It covers all n bytes,
    // zero fill included.
    if (state == stateTransferBlock)
    {
        blockChecksum = byteSum (block);
        setState (stateSendChecksum);
    }
}

void MainComponent::sendChecksumStep (int& waitMs)
{
    const auto& section = sections[(size_t) sectionIndex];
    prepareCommand (section.sectionId, opChecksum);
    putLittleEndian32 (commandBuffer + operandSum, blockChecksum);

    if (! sendCommand())
        return;

    if (lastReply[1] == replyAck)
    {
        waitMs = pollPauseMs;
        setState (statePollBlock);
    }
    else if (lastReply[1] == replyError && lastReply[2] == 2)
        setState (errorDeviceCode2);
    else
        setState (errorUnexpected);
}

void MainComponent::pollBlockStep (int& waitMs)
{
    const auto& section = sections[(size_t) sectionIndex];
    prepareCommand (section.sectionId, opPoll);

    if (! sendCommand())
        return;

    switch (lastReply[1])
    {
        // A busy reply leaves the state as it is, so the next pass polls again after pollPauseMs.
        case replyBusy:
        case replyBusyAlt:
            return;

        case replyError:
            setState (lastReply[2] == 3 ? errorDeviceCode3
                    : lastReply[2] == 4 ? errorDeviceCode4
                                        : errorUnexpected);
            return;

        case replyBlockDone:
            waitMs = passPauseMs;

            // For example, section 0xF1 (0x90000 bytes) has blocks at 0 through 0x80000. After
            // that block, 0xA0000 is not below 0x90000, so the run moves to the next section.
            if ((juce::int64) blockStart + blockSize < (juce::int64) section.length)
            {
                blockStart += blockSize;
            }
            else
            {
                ++sectionIndex;
                currentSection = sectionIndex;
                blockStart = 0;
                bytesDone = 0;
            }

            setState (stateBeginBlock);
            return;

        default:
            setState (errorUnexpected);
            return;
    }
}

//==============================================================================
void MainComponent::shutDownAndQuit()
{
    // The worker is stopped first, so the application quits only after the worker has been
    // stopped.
    stopWorker();

    if (auto* application = juce::JUCEApplication::getInstance())
        application->systemRequestedQuit();
}
