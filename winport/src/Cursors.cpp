// The system's standard cursors (LoadCursorA with a null instance). Nothing is shown on
// winport, so a cursor is only a distinct handle.
#include <windows.h>

namespace
{
unsigned char arrowCursor;
} // namespace

WINPORT_API HCURSOR WINAPI LoadCursorA (HINSTANCE instance, LPCSTR cursorName)
{
    if (instance == nullptr && cursorName == IDC_ARROW)
        return reinterpret_cast<HCURSOR> (&arrowCursor);
    SetLastError (ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}
