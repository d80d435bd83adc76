#include "MainWindow.h"

#include "MainComponent.h"

MainWindow::MainWindow()
    : juce::DocumentWindow ("QRV-150 update program", juce::Colour (0xFFEAEAEA), 0, true)
{
    mainComponent = new MainComponent();
    mainComponent->setSize (contentWidth, contentHeight);
    setContentOwned (mainComponent, true);
    setResizable (false, false);
    centreWithSize (mainComponent->getWidth() + 2,
                    mainComponent->getHeight() + 2 + getTitleBarHeight());
    setAlwaysOnTop (true);

    // The system's title bar: the content then covers the whole window, 406 x 154,
    // and its refresh sets the localised title before the window is first shown.
    setUsingNativeTitleBar (true);
    setVisible (true);
}

MainWindow::~MainWindow() = default;
