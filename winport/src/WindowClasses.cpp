/*
 * Keeps the registered window classes in a single registry keyed by atom and guarded by
 * classRegistryLock. RegisterClassA and UnregisterClassA match a class by name and exact instance,
 * while addWindowOfClass falls back to a class of that name under any instance. addWindowOfClass
 * enters the window while still holding the registry lock, so UnregisterClassA's check for windows
 * of the class and its erase cannot interleave with a window being added. Names are stored folded
 * to lower case, and a name given as an integer resource is treated as an atom.
 */
#include "WindowClasses.h"

#include "LoaderLock.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <string>

namespace winport
{
namespace
{
struct WindowClass
{
    // Stored lower-cased at registration, so each lookup compares it against foldCase of the name
    // it was given.
    std::string foldedName;
    HINSTANCE instance = nullptr;
    WNDPROC procedure = nullptr;
};

// Local class atoms start where Windows' do.
constexpr ATOM firstClassAtom = 0xC000;

struct ClassRegistry
{
    std::mutex classRegistryLock;
    std::map<ATOM, WindowClass> classes;
    // Kept as unsigned rather than ATOM so that it can pass 0xFFFF and show that no fresh atoms
    // remain.
    unsigned nextAtom = firstClassAtom;
};

ClassRegistry& registry()
{
    // Allocated once and never deleted, so the registry is not destroyed during process exit.
    static auto* classRegistry = new ClassRegistry();
    return *classRegistry;
}

ATOM atomOf (LPCSTR className)
{
    // For an integer-resource name, the atom is the low 16 bits of the pointer's value.
    return static_cast<ATOM> (reinterpret_cast<ULONG_PTR> (className));
}

bool isValidClassName (LPCSTR className)
{
    // Atom 0 and the empty string never name a class.
    return className != nullptr && (IS_INTRESOURCE (className) ? atomOf (className) != 0 : *className != '\0');
}

// Whether a registered class is the one a valid class name names: by its atom, or by
// its name without regard to letter case.
class NamesClass
{
public:
    // The name is folded once here, so each entry in a scan costs one string comparison.
    explicit NamesClass (LPCSTR className)
        : byAtom (IS_INTRESOURCE (className)),
          atom (byAtom ? atomOf (className) : 0),
          foldedName (byAtom ? std::string() : foldCase (className))
    {
    }

    bool operator() (const std::pair<const ATOM, WindowClass>& entry) const
    {
        return byAtom ? entry.first == atom : entry.second.foldedName == foldedName;
    }

private:
    bool byAtom;
    ATOM atom;
    std::string foldedName;
};

// An exact instance match wins; otherwise any class of that name (a window may be
// made with another module's handle, as Windows allows for most callers).
std::map<ATOM, WindowClass>::iterator findLocked (ClassRegistry& reg, LPCSTR className, HINSTANCE instance, bool exactInstance)
{
    if (! isValidClassName (className))
        return reg.classes.end();
    const NamesClass named (className);
    auto exact = std::find_if (reg.classes.begin(), reg.classes.end(), [&] (const auto& entry) {
        return named (entry) && entry.second.instance == instance;
    });
    // With exactInstance, a miss returns end without trying other instances; RegisterClassA and
    // UnregisterClassA rely on that.
    if (exact != reg.classes.end() || exactInstance)
        return exact;
    return std::find_if (reg.classes.begin(), reg.classes.end(), named);
}

// Fresh atoms first, so a stale atom does not name a new class soon; then freed ones.
ATOM takeFreeAtomLocked (ClassRegistry& reg)
{
    // Once 0xC000 through 0xFFFF have all been issued, nextAtom stays at 0x10000 and every later
    // call scans for the lowest unused atom.
    if (reg.nextAtom <= 0xFFFF)
        return static_cast<ATOM> (reg.nextAtom++);
    for (unsigned atom = firstClassAtom; atom <= 0xFFFF; ++atom)
        if (reg.classes.count (static_cast<ATOM> (atom)) == 0)
            return static_cast<ATOM> (atom);
    // 0 means all 16384 atoms from 0xC000 to 0xFFFF are in use.
    return 0;
}

} // namespace

std::string foldCase (const char* name)
{
    std::string folded (name);
    std::transform (folded.begin(), folded.end(), folded.begin(),
                    [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
    return folded;
}

std::vector<ATOM> classAtomsNamed (LPCSTR className)
{
    std::vector<ATOM> atoms;
    if (! isValidClassName (className))
        return atoms;
    const NamesClass named (className);
    auto& reg = registry();
    std::lock_guard<std::mutex> lock (reg.classRegistryLock);
    // One name can be registered under several instances, so every matching atom is returned.
    for (const auto& entry : reg.classes)
        if (named (entry))
            atoms.push_back (entry.first);
    return atoms;
}

HWND addWindowOfClass (LPCSTR className, HINSTANCE instance, WindowRecord record)
{
    auto& reg = registry();
    std::lock_guard<std::mutex> lock (reg.classRegistryLock);
    auto found = findLocked (reg, className, instance, false);
    if (found == reg.classes.end())
    {
        SetLastError (ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    // The window keeps the class's atom and procedure as they are now, copied into its record.
    record.classAtom = found->first;
    record.procedure = found->second.procedure;
    return windowTable().add (std::move (record));
}
} // namespace winport

using namespace winport;

WINPORT_API ATOM WINAPI RegisterClassA (const WNDCLASSA* windowClass)
{
    winport::refuseInsideLibraryDetach ("RegisterClassA");
    // An integer-resource name is rejected here because a class needs a string name to be
    // registered.
    if (windowClass == nullptr || windowClass->lpfnWndProc == nullptr
        || windowClass->lpszClassName == nullptr || IS_INTRESOURCE (windowClass->lpszClassName)
        || *windowClass->lpszClassName == '\0')
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return 0;
    }

    auto& reg = registry();
    std::lock_guard<std::mutex> lock (reg.classRegistryLock);
    // The duplicate check is per instance, so the same name can still be registered under another
    // instance.
    if (findLocked (reg, windowClass->lpszClassName, windowClass->hInstance, true) != reg.classes.end())
    {
        SetLastError (ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    const ATOM atom = takeFreeAtomLocked (reg);
    if (atom == 0)
    {
        SetLastError (ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    reg.classes[atom] = { foldCase (windowClass->lpszClassName), windowClass->hInstance, windowClass->lpfnWndProc };
    return atom;
}

WINPORT_API BOOL WINAPI UnregisterClassA (LPCSTR className, HINSTANCE instance)
{
    winport::refuseInsideLibraryDetach ("UnregisterClassA");
    auto& reg = registry();
    std::lock_guard<std::mutex> lock (reg.classRegistryLock);
    auto found = findLocked (reg, className, instance, true);
    if (found == reg.classes.end())
    {
        SetLastError (ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // The window table's lock is taken here while the registry lock is held, the same order
    // addWindowOfClass uses.
    if (windowTable().hasWindowsOfClass (found->first))
    {
        SetLastError (ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    reg.classes.erase (found);
    return TRUE;
}
