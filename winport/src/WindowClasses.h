// Registered window classes: names compare without regard to letter case; a class
// belongs to the instance that registered it.
#pragma once

#include "WindowTable.h"

#include <windows.h>

namespace winport
{
// Finds the class (by name or atom, for the instance) and enters a window of it in the
// window table, under the class registry's lock so that the class cannot be
// unregistered in between. Null, with the last error set, when there is no such class.
HWND addWindowOfClass (LPCSTR className, HINSTANCE instance, WindowRecord record);
} // namespace winport
