#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX
 #include "x11/XEventQueueWatch.h"
#endif

class MainComponent;

// The program's one window: fixed size, always on top, the system's title bar with no
// buttons, and the main component as its owned content. A close request from the
// system keeps the framework's default, which does nothing: only the buttons in the
// window end the program.
class MainWindow : public juce::DocumentWindow
{
public:
    MainWindow();
    ~MainWindow() override;

    static constexpr int contentWidth = 404;
    static constexpr int contentHeight = 126;

    // The window's content, owned by the window's base.
    MainComponent* mainComponent = nullptr;

private:
   #if JUCE_LINUX
    // A click or a key that the X library has read must not wait for the next event.
    XEventQueueWatch xEventQueueWatch;
   #endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
