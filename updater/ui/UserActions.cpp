/*
 * Handles the updater window's button, language and redraw events and the HID device's callbacks,
 * steering an atomic state that it shares with a worker thread. In the initial state, OK finds the
 * update file, checks the connection and starts the worker. In the ready state, OK moves to
 * erasing and wakes the worker; otherwise OK may quit. Input reports are copied into a locked
 * reply buffer and signal the waiting worker, and a device removal stops the worker before a
 * redraw.
 */
#include "MainComponent.h"

#include "AlineButton.h"
#include "HidCtrl.h"
#include "TxtLoader.h"

#include <cstring>

void MainComponent::buttonClicked (juce::Button* button)
{
    if (button == okButton)
    {
        const auto now = state.load();

        if (now == stateInitial)
        {
            // The worker's connect step reads the sections: a second OK meanwhile
            // would search the file again beside it.
            if (isThreadRunning())
                return;

            findUpdateFile();

            if (isFileError (state))
            {
                updateScreen();
                return;
            }

            if (hidCtrl->connected == 0)
            {
                setState (errorNotConnected);
                updateScreen();
                return;
            }

            // Cleared before the worker starts, so a reply signalled earlier cannot end the
            // worker's first wait.
            replyEvent.reset();
            startThread();
            updateScreen();
        }
        else if (now == stateReady)
        {
            userStarted = true;
            setState (stateErase);
            notify();   // the worker waits for this on the version screen
        }
        else if (! userStarted || (now == stateCompleted && finished == 1))
        {
            shutDownAndQuit();
        }
    }
    else if (button == cancelButton)
    {
        if (state != stateInitial)
            sendAbortCommand();

        shutDownAndQuit();
    }
}

void MainComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box != langs)
        return;

    auto* texts = TxtLoader::getInstance();
    // Ids count from 1, so no selection (id 0) gives -1, which the range check ignores.
    const int i = langs->getSelectedId() - 1;

    if (i >= 0 && i < languageCount && i != texts->language)
        texts->setLanguage (i);

    langs->resized();
    updateScreen();
}

void MainComponent::handleAsyncUpdate()
{
    const juce::ScopedLock hold (screenLock);

    // Most refreshes of an idling worker find nothing changed.
    if (screenInputs() == shownInputs)
        return;

    updateScreen();
}

ScreenInputs MainComponent::screenInputs() const
{
    ScreenInputs inputs;
    inputs.taken = true;
    inputs.state = state.load();
    inputs.fileReady = fileReady;
    inputs.currentSection = currentSection.load();
    inputs.firstSectionErased = firstSectionErased.load();
    inputs.language = TxtLoader::getInstance()->language;
    // The device version only counts on the ready screen, so a change to it in any other state
    // forces no redraw.
    inputs.deviceVersionText = inputs.state == stateReady ? deviceVersionText : juce::String();
    inputs.fileVersionText = fileVersionText;
    inputs.width = getWidth();
    inputs.height = getHeight();
    inputs.hasParent = getParentComponent() != nullptr;
    return inputs;
}

void MainComponent::onInputReport (int)
{
    // Clamped to the buffer: for example, a 100-byte payload into a 64-byte buffer copies 64
    // bytes.
    const int n = juce::jmin (hidCtrl->payloadLength, (int) sizeof (replyBuffer));

    if (n <= 0)
        return;

    {
        const juce::ScopedLock hold (replyLock);
        std::memcpy (replyBuffer, hidCtrl->payload, (size_t) n);
    }
    std::memset (hidCtrl->payload, 0, sizeof (hidCtrl->payload));

    if (isThreadRunning())
        replyEvent.signal();
}

void MainComponent::onDeviceArrived()
{
}

void MainComponent::onDeviceRemoved()
{
    if (! markDeviceRemoved())
        return;

    wait (removalPauseMs);
    stopWorker();

    // This is the same lock that handleAsyncUpdate holds while it compares the screen inputs.
    const juce::ScopedLock hold (screenLock);
    triggerAsyncUpdate();
}
