// The driver version query's helpers.
#pragma once

// The system kind of the running system (see DriverVersionDecision.h).
int GetOsKind();

// The ProductVersion text of one file into out (256 bytes), or the empty text; a longer
// text is cut to 255 characters.
void GetFileProductVersion (char* out, const char* fileName);
