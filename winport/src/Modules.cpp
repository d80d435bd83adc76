// Modules. The system libraries that winport stands in for ("hid.dll",
// "setupapi.dll", ...) all resolve to libwinport itself; any other "x.dll" is
// lib<x>.so. A module handle points at a record that lives as long as the process,
// so a stale handle is recognised instead of followed.
#include "LoaderLock.h"

#include <windows.h>

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <list>
#include <mutex>
#include <string>

namespace winport
{
namespace
{
struct Module
{
    std::string name; // lower case, without ".dll"; empty for the process itself
    void* library = nullptr;
    int references = 0;
};

struct Modules
{
    std::mutex lock;
    std::list<Module> loaded;
};

Modules& modules()
{
    // Never destroyed: threads may still use it while the process exits.
    static auto* instance = new Modules();
    return *instance;
}

const char* const standInLibraries[] = { "hid", "setupapi", "cfgmgr32", "kernel32", "user32", "gdi32",
                                         "advapi32", "version", "winmm", "dsound" };

// Exports that product code reaches by ordinal.
struct OrdinalExport
{
    const char* module;
    uintptr_t ordinal;
    const char* name;
};
const OrdinalExport ordinalExports[] = { { "dsound", 1, "DirectSoundCreate" },
                                         { "dsound", 2, "DirectSoundEnumerateA" },
                                         { "dsound", 3, "DirectSoundEnumerateW" } };

std::string moduleKey (const char* fileName)
{
    std::string name (fileName);
    const auto slash = name.find_last_of ("\\/");
    if (slash != std::string::npos)
        name.erase (0, slash + 1);
    std::transform (name.begin(), name.end(), name.begin(), [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
    if (name.size() > 4 && name.compare (name.size() - 4, 4, ".dll") == 0)
        name.erase (name.size() - 4);
    return name;
}

bool isStandIn (const std::string& key)
{
    return std::any_of (std::begin (standInLibraries), std::end (standInLibraries),
                        [&key] (const char* n) { return key == n; });
}

void* openLibrary (const std::string& key, const char* fileName)
{
    if (isStandIn (key))
    {
        Dl_info info {};
        if (dladdr (reinterpret_cast<void*> (&LoadLibraryA), &info) == 0 || info.dli_fname == nullptr)
            return nullptr;
        return dlopen (info.dli_fname, RTLD_NOW);
    }
    if (void* library = dlopen (("lib" + key + ".so").c_str(), RTLD_NOW))
        return library;
    return dlopen (fileName, RTLD_NOW);
}

Module* findModule (Modules& all, HMODULE handle)
{
    for (auto& module : all.loaded)
        if (reinterpret_cast<HMODULE> (&module) == handle)
            return &module;
    return nullptr;
}

Module* findByKey (Modules& all, const std::string& key)
{
    for (auto& module : all.loaded)
        if (module.name == key)
            return &module;
    return nullptr;
}

// The module of `key`, added without a library or references when it is not known yet.
Module& findOrAdd (Modules& all, const std::string& key)
{
    if (Module* known = findByKey (all, key))
        return *known;
    all.loaded.push_back ({ key, nullptr, 0 });
    return all.loaded.back();
}

// The module that LoadLibraryA loaded from that file, if any. Not a stand-in: those
// are all winport itself.
Module* findLoadedFile (Modules& all, const char* fileName)
{
    void* library = dlopen (fileName, RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr)
        return nullptr;
    dlclose (library);  // only compared: the same file gives the same handle
    for (auto& module : all.loaded)
        if (module.references > 0 && module.library == library && ! isStandIn (module.name))
            return &module;
    return nullptr;
}

Module& processModule (Modules& all)
{
    Module* self = findByKey (all, "");
    if (self == nullptr)
    {
        all.loaded.push_back ({ "", dlopen (nullptr, RTLD_NOW), 1 });
        self = &all.loaded.back();
    }
    return *self;
}

// A module every process has loaded before its first line runs; its reference from
// the start is never given back.
Module& alwaysLoaded (Modules& all, const std::string& key)
{
    Module* module = &findOrAdd (all, key);
    if (module->references == 0)
    {
        module->library = openLibrary (key, key.c_str());
        module->references = 1;
    }
    return *module;
}
} // namespace
} // namespace winport

WINPORT_API HMODULE WINAPI LoadLibraryA (LPCSTR lpLibFileName)
{
    using namespace winport;
    refuseInsideLibraryDetach ("LoadLibraryA");
    LoaderLockGuard loaderLock;
    if (lpLibFileName == nullptr || *lpLibFileName == '\0')
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string key = moduleKey (lpLibFileName);
    auto& all = modules();
    std::lock_guard<std::mutex> guard (all.lock);
    Module* module = &findOrAdd (all, key);
    if (module->references == 0)
        module->library = openLibrary (key, lpLibFileName);
    if (module->library == nullptr)
    {
        SetLastError (ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    ++module->references;
    return reinterpret_cast<HMODULE> (module);
}

WINPORT_API BOOL WINAPI FreeLibrary (HMODULE hLibModule)
{
    using namespace winport;
    refuseInsideLibraryDetach ("FreeLibrary");
    LoaderLockGuard loaderLock;
    auto& all = modules();
    std::lock_guard<std::mutex> guard (all.lock);
    Module* module = findModule (all, hLibModule);
    if (module == nullptr || module->references == 0 || module->name.empty())
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (--module->references == 0)
    {
        dlclose (module->library);
        module->library = nullptr;
    }
    return TRUE;
}

WINPORT_API HMODULE WINAPI GetModuleHandleA (LPCSTR lpModuleName)
{
    using namespace winport;
    auto& all = modules();
    std::lock_guard<std::mutex> guard (all.lock);
    if (lpModuleName == nullptr)
        return reinterpret_cast<HMODULE> (&processModule (all));
    const std::string key = moduleKey (lpModuleName);
    Module* module = findByKey (all, key);
    if (key == "kernel32" && (module == nullptr || module->references == 0))
        module = &alwaysLoaded (all, key); // in every process from its start
    if (module == nullptr || module->references == 0)
    {
        SetLastError (ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HMODULE> (module);
}

// Only the address form is offered (no pinning): the module of the library file that
// holds the address. A file that LoadLibraryA loaded is the same module, with one count
// of references, as on Windows; another (a library the program links) is kept by its
// path.
WINPORT_API BOOL WINAPI GetModuleHandleExA (DWORD dwFlags, LPCSTR lpModuleName, HMODULE* phModule)
{
    using namespace winport;
    if (phModule == nullptr || (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) == 0)
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *phModule = nullptr;
    Dl_info info {};
    if (dladdr (lpModuleName, &info) == 0 || info.dli_fname == nullptr)
    {
        SetLastError (ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    const bool keepCount = (dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) != 0;
    if (! keepCount)
        refuseInsideLibraryDetach ("GetModuleHandleExA");

    auto& all = modules();
    std::lock_guard<std::mutex> guard (all.lock);
    Module* module = findLoadedFile (all, info.dli_fname);
    if (module == nullptr)
        module = &findOrAdd (all, info.dli_fname);
    if (! keepCount)
    {
        if (module->references == 0)
            module->library = dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
        if (module->library == nullptr)
        {
            SetLastError (ERROR_MOD_NOT_FOUND);
            return FALSE;
        }
        ++module->references;
    }
    *phModule = reinterpret_cast<HMODULE> (module);
    return TRUE;
}

WINPORT_API FARPROC WINAPI GetProcAddress (HMODULE hModule, LPCSTR lpProcName)
{
    using namespace winport;
    auto& all = modules();
    std::lock_guard<std::mutex> guard (all.lock);
    Module* module = findModule (all, hModule);
    if (module == nullptr || module->library == nullptr || lpProcName == nullptr)
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return nullptr;
    }

    const char* symbol = lpProcName;
    const auto ordinal = reinterpret_cast<uintptr_t> (lpProcName);
    if (ordinal < 0x10000)
    {
        symbol = nullptr;
        for (const auto& entry : ordinalExports)
            if (module->name == entry.module && ordinal == entry.ordinal)
                symbol = entry.name;
    }
    void* address = symbol == nullptr ? nullptr : dlsym (module->library, symbol);
    if (address == nullptr)
    {
        SetLastError (ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC> (address);
}
