// Registered window classes: names compare without regard to letter case; a class
// belongs to the instance that registered it.
#pragma once

#include "WindowTable.h"

#include <windows.h>

#include <string>
#include <vector>

namespace winport
{
// Finds the class (by name or atom, for the instance) and enters a window of it in the
// window table, under the class registry's lock so that the class cannot be
// unregistered in between. Null, with the last error set, when there is no such class.
HWND addWindowOfClass (LPCSTR className, HINSTANCE instance, WindowRecord record);

// The atoms of the registered classes of that name or atom, whatever their instance;
// none for a null or empty name or a name or atom that no class has.
std::vector<ATOM> classAtomsNamed (LPCSTR className);

// The name in lower case, for comparing names without regard to letter case.
std::string foldCase (const char* name);
} // namespace winport
