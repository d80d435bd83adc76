#include "MainComponent.h"

#include "AlineButton.h"
#include "HidCtrl.h"
#include "ProgressLookAndFeel.h"
#include "TxtLoader.h"

#include <cstring>

namespace
{
    const juce::Colour buttonGrey (0xFFEAEAEA);
    const juce::Colour barForeground (0xFF3D3D3D);
    const juce::Colour barBackground (0xFF080808);

    AlineButton* makeButton (const juce::String& name, juce::Button::Listener* listener)
    {
        auto* button = new AlineButton (name);
        button->addListener (listener);
        button->setFontStyle (juce::Font::bold);
        button->setColour (juce::TextButton::buttonColourId, buttonGrey);
        button->setColour (juce::TextButton::buttonOnColourId, buttonGrey);
        return button;
    }

    template <typename Object>
    void deleteAndClear (Object*& pointer)
    {
        delete pointer;
        pointer = nullptr;
    }
}

MainComponent::MainComponent()
    : juce::Thread ("UpdatingThread")
{
    auto* texts = TxtLoader::getInstance();

    langLookAndFeel.setDefaultSansSerifTypefaceName ("MS PGothic");
    juce::LookAndFeel::setDefaultLookAndFeel (&langLookAndFeel);

    langs = new juce::ComboBox ("langs");
    addAndMakeVisible (langs);
    langs->setLookAndFeel (&langLookAndFeel);
    langs->addListener (this);
    langs->setWantsKeyboardFocus (false);

    for (int i = 0; i < languageCount; ++i)
        if (texts->installed[i])
            langs->addItem (texts->getLanguageName (i), i + 1);

    langs->setSelectedId (texts->language + 1, juce::sendNotificationAsync);

    progressLookAndFeel = new ProgressLookAndFeel();
    progressBar = new juce::ProgressBar (shownProgress);
    addAndMakeVisible (progressBar);
    progressBar->setLookAndFeel (progressLookAndFeel);
    progressBar->setColour (juce::ProgressBar::foregroundColourId, barForeground);
    progressBar->setColour (juce::ProgressBar::backgroundColourId, barBackground);

    okButton = makeButton ("OK", this);
    addAndMakeVisible (okButton);
    cancelButton = makeButton ("Cancel", this);
    addAndMakeVisible (cancelButton);

    std::memset (replyBuffer, 0, sizeof (replyBuffer));

    hidCtrl = new HidCtrl();
    hidCtrl->open (this);

    for (auto& section : sections)
    {
        section.length = 0;
        section.fileOffset = 0;
        section.deviceAddress = 0;
        section.status = sectionUnset;
    }
}

MainComponent::~MainComponent()
{
    // A quit the system asked for arrives here without shutDownAndQuit: the worker
    // must be gone before the link and the fields it uses are.
    stopWorker();
    progressMirror.follow (false);

    deleteAndClear (langs);
    deleteAndClear (progressBar);
    deleteAndClear (okButton);
    deleteAndClear (cancelButton);
    deleteAndClear (progressLookAndFeel);

    hidCtrl->close();
    deleteAndClear (hidCtrl);

    TxtLoader::deleteInstance();

    // A refresh requested and not yet delivered is dropped.
    cancelPendingUpdate();
}

void MainComponent::stopWorker()
{
    // The exit flag goes first: a worker released from its reply wait before the flag
    // is set would pass its exit test, post the next command and wait a whole reply
    // time-out for an answer that this thread, blocked in the stop, cannot deliver.
    signalThreadShouldExit();

    {
        const juce::ScopedLock hold (replyLock);
        std::memset (replyBuffer, 0, sizeof (replyBuffer));
    }
    replyEvent.signal();

    if (afterWorkerReleased)
        afterWorkerReleased();

    if (isThreadRunning())
        stopThread (stopTimeoutMs);
}
