// FindWindowA: a top-level window found by its class name and title, both compared
// without regard to letter case (a null one matches any), as Windows does. Windows
// searches in Z order; here the first match in creation order is found. Children and
// message-only windows are never found. A class name or atom that no class has gives
// ERROR_CANNOT_FIND_WND_CLASS; a search that finds no window of a known class leaves
// the last error as it was.
#include "WindowClasses.h"
#include "WindowTable.h"

#include <algorithm>

using namespace winport;

WINPORT_API HWND WINAPI FindWindowA (LPCSTR className, LPCSTR windowName)
{
    const bool anyClass = className == nullptr;
    const auto atoms = anyClass ? std::vector<ATOM> {} : classAtomsNamed (className);
    if (! anyClass && atoms.empty())
    {
        SetLastError (ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    const std::string title = windowName == nullptr ? std::string() : foldCase (windowName);

    return windowTable().findTopLevel ([&] (const WindowRecord& record) {
        const bool classMatches = anyClass || std::find (atoms.begin(), atoms.end(), record.classAtom) != atoms.end();
        return classMatches && (windowName == nullptr || foldCase (record.name.c_str()) == title);
    });
}
