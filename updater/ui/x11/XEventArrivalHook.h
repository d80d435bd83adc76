#pragma once

// Tells when an event enters the X library's event queue, whichever call read it.
//
// The framework's message loop reads the X connection only when poll() finds its socket
// readable. Any other read of the connection (a round trip, or the framework's own check
// for finished shared-memory paints) moves the events waiting in the socket into the
// library's queue, and the socket then has nothing to say: those events would wait there
// until the server sends another one. The hook sits in the library's event converters,
// through which every event passes on its way into the queue. (Generic events of an
// extension that converts them itself, such as XInput 2, go round the converters; the
// framework selects none. An extension first used after the hook is in takes over the
// converters of its own event types, none of which is input.)

struct _XDisplay;

namespace XEventArrival
{
// Called on the thread that read the event, with the X library locked: it must not call
// the library, nor block.
using Callback = void (*)();

// Puts the hook in front of every event converter of the display; false when a display
// is hooked already (there is one callback for the process).
bool hook (_XDisplay* display, Callback onQueued);

// Takes the hook out again. Where an extension has since put its own converter in place
// of the hook, that converter stays. No callback runs once this returns.
void unhook (_XDisplay* display);
} // namespace XEventArrival
