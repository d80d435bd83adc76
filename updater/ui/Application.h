#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainWindow;

// The update program as the framework drives it: one instance on the machine, one
// window, no command-line options.
class Application : public juce::JUCEApplication
{
public:
    Application() = default;
    ~Application() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

    MainWindow* mainWindow = nullptr;
};
