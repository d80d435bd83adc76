#include "Application.h"

#include "MainWindow.h"
#include "PlatformApi.h"

Application::~Application()
{
    delete mainWindow;
}

// Also names the framework's single-instance lock.
const juce::String Application::getApplicationName()
{
    return "QRVZK2UpdateProgram";
}

const juce::String Application::getApplicationVersion()
{
    return "1.0.0";
}

bool Application::moreThanOneInstanceAllowed()
{
    // Lets a second start bring this window to the front.
    AllowSetForegroundWindow (ASFW_ANY);
    return false;
}

void Application::initialise (const juce::String&)
{
    mainWindow = new MainWindow();
}

void Application::shutdown()
{
    delete mainWindow;
    mainWindow = nullptr;
}

void Application::anotherInstanceStarted (const juce::String&)
{
    if (mainWindow != nullptr && mainWindow->isVisible())
        mainWindow->toFront (true);
}
