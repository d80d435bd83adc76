#include "MainComponent.h"

#include "HidCtrl.h"
#include "UpdateProtocol.h"

#include <cstring>

using namespace UpdateProtocol;

namespace
{
    // The error ID of a replyError code from the handshake.
    UpdateState handshakeErrorFor (juce::uint8 code)
    {
        switch (code)
        {
            case 1:  return errorDeviceCode1;
            case 2:  return errorDeviceCode2;
            case 3:  return errorDeviceCode3;
            case 4:  return errorDeviceCode4;
            default: return errorUnexpected;
        }
    }
}

bool MainComponent::transact()
{
    if (threadShouldExit() || state == errorDeviceRemoved)
        return true;

    hidCtrl->write (commandBuffer);

    if (! replyEvent.wait (replyTimeoutMs))
        return false;

    replyEvent.reset();

    {
        const juce::ScopedLock hold (replyLock);
        std::memcpy (lastReply, replyBuffer, sizeof (lastReply));
    }

    if (lastReply[0] != commandBuffer[0]
         || (lastReply[1] == replyError && lastReply[2] == errorCodeRejected))
        setState (errorUnexpected);

    return true;
}

void MainComponent::prepareCommand (juce::uint8 target, juce::uint8 operation)
{
    std::memset (commandBuffer, 0, sizeof (commandBuffer));
    commandBuffer[0] = target;
    commandBuffer[1] = operation;
}

bool MainComponent::sendCommand()
{
    if (! transact())
    {
        setState (errorNoReply);
        return false;
    }

    const auto now = state.load();
    return now != errorUnexpected && now != errorDeviceRemoved;
}

bool MainComponent::handshake()
{
    prepareCommand (deviceTarget, opHandshake);

    if (! sendCommand())
        return false;

    if (lastReply[1] == replyAck)
        return fileReady == 8 ? queryDeviceVersion() : true;

    setState (lastReply[1] == replyError ? handshakeErrorFor (lastReply[2]) : errorUnexpected);
    return false;
}

bool MainComponent::queryDeviceVersion()
{
    prepareCommand (deviceTarget, opQueryVersion);

    if (! sendCommand())
        return false;

    if (lastReply[1] != replyVersion)
    {
        setState (errorUnexpected);
        return false;
    }

    deviceVersionCode = versionCodeFromBytes (lastReply + versionCodeAt);

    if (! isValidVersionCode (deviceVersionCode))
    {
        setState (errorDeviceVersion);
        return false;
    }

    if (deviceVersionCode == fileVersionCode)
    {
        sections[0].status = sectionSkip;
        sections[2].length = 0x1000;
    }
    else
    {
        sections[0].status = sectionToWrite;
    }

    auto* text = lastReply + versionTextAt;

    if (text[0] == 0xFF && text[1] == 0xFF && text[2] == 0xFF && text[3] == 0xFF)
        std::memcpy (text, "0.00", versionTextLength);

    deviceVersionText = versionTextFromBytes (text);

    if (! isValidVersionText (deviceVersionText))
    {
        setState (errorDeviceVersion);
        return false;
    }

    sections[1].status = sectionToWrite;
    sections[2].status = sectionToWrite;
    return true;
}

// The abort goes out under the conditions of a transaction, from a buffer of its own,
// and is not awaited: its reply could only arrive through this very thread, and the
// worker's outstanding exchange keeps its buffers and its event to itself. The write
// is queued too (HidUtil), so a controller that takes no reports cannot freeze the
// window here.
bool MainComponent::sendAbortCommand()
{
    if (threadShouldExit() || state == errorDeviceRemoved)
        return true;

    juce::uint8 abort[payloadSize] = { deviceTarget, opAbort };
    hidCtrl->write (abort);
    return true;
}
