#include "XEventArrivalHook.h"

#include <atomic>

// The library's interface for extensions, which is where event converters are set. It
// defines min and max as macros, so it comes after the standard headers.
#include <X11/Xlibint.h>

namespace
{
using Converter = Bool (*) (Display*, XEvent*, xEvent*);

// Wire event types are seven bits wide; 0 and 1 are errors and replies.
constexpr int firstEventType = 2;
constexpr int typeCount = 128;

// Message thread: hook() and unhook() only.
Display* hookedDisplay = nullptr;

// The converters the hook stands in front of. Written with the display locked before
// and while the hook goes in; read by the hook, which the library calls with the
// display locked.
Converter previousConverters[typeCount] {};

std::atomic<XEventArrival::Callback> callback { nullptr };

Bool convertAndTell (Display* display, XEvent* event, xEvent* wire)
{
    const auto queued = previousConverters[wire->u.u.type & 0x7f] (display, event, wire);

    // A converter may consume an event rather than queue it.
    if (queued)
        if (const auto tell = callback.load())
            tell();

    return queued;
}
} // namespace

namespace XEventArrival
{
bool hook (_XDisplay* display, Callback onQueued)
{
    if (display == nullptr || hookedDisplay != nullptr)
        return false;

    // Holding the display keeps every other thread out of the converters while they are
    // swapped, so the hook never runs before it knows what it stands in front of.
    XLockDisplay (display);
    callback = onQueued;

    for (int type = firstEventType; type < typeCount; ++type)
        previousConverters[type] = XESetWireToEvent (display, type, convertAndTell);

    XUnlockDisplay (display);
    hookedDisplay = display;
    return true;
}

void unhook (_XDisplay* display)
{
    if (display == nullptr || display != hookedDisplay)
        return;

    // Once the display is held, no thread is inside a converter.
    XLockDisplay (display);
    callback = nullptr;

    for (int type = firstEventType; type < typeCount; ++type)
    {
        const auto current = XESetWireToEvent (display, type, previousConverters[type]);

        if (current != convertAndTell)
            XESetWireToEvent (display, type, current);
    }

    XUnlockDisplay (display);
    hookedDisplay = nullptr;
}
} // namespace XEventArrival
