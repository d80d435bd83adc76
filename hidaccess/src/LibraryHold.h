// The library's reference to itself. While it has a hidden window or a read thread,
// the library keeps itself loaded: a client that unloads it without HID_Finalize then
// only drops its own reference, and no code of the library is unmapped under a running
// thread or a window procedure. Client's thread only.
#pragma once

void HoldLibrary();
void ReleaseLibraryHold();
