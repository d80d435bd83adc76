// gdi32's stock objects. Nothing is drawn on winport, so a stock object is only a
// distinct, never-freed handle per index.
#include <windows.h>

namespace
{
constexpr int stockObjectCount = NULL_PEN + 1;
unsigned char stockObjects[stockObjectCount];
} // namespace

WINPORT_API HGDIOBJ WINAPI GetStockObject (int object)
{
    if (object < 0 || object >= stockObjectCount)
        return nullptr;
    return &stockObjects[object];
}
