#pragma once

// Lets the framework's message loop dispatch the window messages of the calling
// thread (HidUtil's hidden window and the library's). On Windows the framework's loop
// already does; elsewhere the thread's window-message queue is polled by the
// framework's event loop and pumped when it holds messages. Call on the message
// thread; calling again is harmless.
void attachWindowMessageBridge();
