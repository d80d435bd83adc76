#include "MainWindow.h"

#include "MainComponent.h"

MainWindow::MainWindow()
    : juce::DocumentWindow ("QRV-150 update program", juce::Colour (0xFFEAEAEA), 0, true)
{
    mainComponent = new MainComponent();
    mainComponent->setSize (contentWidth, contentHeight);
    setContentOwned (mainComponent, true);
    setResizable (false, false);

    // The screens' paint gives the keyboard focus to the default button, and only it.
    // When the system activates the window, the framework gives the focus to the
    // window's own component unless that wants none; under X11 the activation can come
    // after the first paint, and a Return pressed just then would reach no button. So
    // the window wants no focus and its content is the container of the focus: an
    // activation leaves the focus where it is, and never moves it to another button.
    setWantsKeyboardFocus (false);
    mainComponent->setFocusContainerType (FocusContainerType::keyboardFocusContainer);

    centreWithSize (mainComponent->getWidth() + 2,
                    mainComponent->getHeight() + 2 + getTitleBarHeight());
    setAlwaysOnTop (true);

    // The system's title bar: the content then covers the whole window, 406 x 154,
    // and its refresh sets the localised title before the window is first shown.
    setUsingNativeTitleBar (true);
    setVisible (true);
}

MainWindow::~MainWindow() = default;
