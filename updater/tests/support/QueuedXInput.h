#pragma once

// Input that another call has read into the X library's queue, made on purpose: a window
// that counts and times the input it gets, input sent from an X connection of its own,
// and the read that moves it from the window's socket into the library's queue, as the
// framework's check for finished paints does at every frame. Include it before any other
// framework header and after GoogleTest (the X headers define None as a macro), in a
// program that links the X library.

// The framework's X declarations: its window system, the X library's types and calls.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include <sys/ioctl.h>

namespace queuedxinput
{
enum class Input { click, returnKey };

// The X event type of a key press: the framework's header takes the X headers' KeyPress
// macro away for its own class of that name.
constexpr int keyPressEvent = 2;

using Clock = std::chrono::steady_clock;

// A window that counts the input it gets, and when the last of it came.
class InputRecorder : public juce::Component
{
public:
    InputRecorder()
    {
        setOpaque (true);
        setWantsKeyboardFocus (true);
        setSize (200, 100);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::white); }
    void mouseDown (const juce::MouseEvent&) override { ++presses; }

    // The time goes first: whoever sees the count sees its time.
    void mouseUp (const juce::MouseEvent&) override
    {
        lastInput = Clock::now().time_since_epoch().count();
        ++releases;
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
        if (key == juce::KeyPress::returnKey)
        {
            lastInput = Clock::now().time_since_epoch().count();
            ++returns;
        }
        return true;
    }

    // Whole inputs: clicks with both halves, or Return presses.
    int completed (Input input) const { return input == Input::click ? std::min (presses.load(), releases.load()) : returns.load(); }

    std::atomic<int> presses { 0 }, releases { 0 }, returns { 0 };
    std::atomic<Clock::rep> lastInput { 0 };
};

// The framework's connection to the X server.
inline ::Display* frameworksDisplay() { return juce::XWindowSystem::getInstance()->getDisplay(); }

// Bytes that have arrived on the connection's socket and were not read yet.
inline int unreadBytes (::Display* display)
{
    int bytes = 0;
    ::ioctl (ConnectionNumber (display), FIONREAD, &bytes);
    return bytes;
}

// The X window of a component on the desktop.
inline ::Window windowOf (juce::Component& component)
{
    return (::Window) reinterpret_cast<std::uintptr_t> (component.getPeer()->getNativeHandle());
}

// The press and the release of the input, as another client (a macro tool, a remote
// desktop) sends them: back to back, from a connection of its own. Returns once the
// server has taken them; false when no connection could be made.
inline bool sendFromAnotherClient (::Window window, Input input)
{
    auto* sender = XOpenDisplay (nullptr);

    if (sender == nullptr)
        return false;

    for (const bool press : { true, false })
    {
        XEvent event {};

        if (input == Input::click)
        {
            auto& button = event.xbutton;
            button.type = press ? ButtonPress : ButtonRelease;
            button.window = window;
            button.root = DefaultRootWindow (sender);
            button.x = button.y = 50;
            button.button = Button1;
            button.state = press ? 0 : Button1Mask;
            button.same_screen = True;
            XSendEvent (sender, window, False, press ? ButtonPressMask : ButtonReleaseMask, &event);
        }
        else
        {
            auto& key = event.xkey;
            key.type = press ? keyPressEvent : KeyRelease;
            key.window = window;
            key.root = DefaultRootWindow (sender);
            key.keycode = XKeysymToKeycode (sender, XK_Return);
            key.same_screen = True;
            XSendEvent (sender, window, False, press ? KeyPressMask : KeyReleaseMask, &event);
        }
    }

    XSync (sender, False);
    XCloseDisplay (sender);
    return true;
}

// Reads the connection as the framework's paint check does, until the input's press and
// release are both in the library's queue; false when they don't come within 5 s.
inline bool readIntoTheQueue (::Display* display, Input input)
{
    struct Seen
    {
        int pressType, releaseType;
        bool press = false, release = false;
    };
    Seen seen { input == Input::click ? ButtonPress : keyPressEvent, input == Input::click ? ButtonRelease : KeyRelease };

    // Looks at every queued event and takes none.
    const auto look = [] (::Display*, XEvent* event, XPointer argument) -> Bool
    {
        auto& s = *reinterpret_cast<Seen*> (argument);
        s.press = s.press || event->type == s.pressType;
        s.release = s.release || event->type == s.releaseType;
        return False;
    };

    const auto deadline = Clock::now() + std::chrono::seconds (5);

    while (! (seen.press && seen.release) && Clock::now() < deadline)
    {
        XEvent unused;
        seen.press = seen.release = false;
        XCheckIfEvent (display, &unused, look, reinterpret_cast<XPointer> (&seen));
    }

    return seen.press && seen.release;
}
} // namespace queuedxinput
