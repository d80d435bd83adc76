// The library's unloading and the process's exit, as Windows runs them: the detach runs
// under the loader lock (so it may not wait for a thread to end, nor call into windows
// or the loader), and at exit the other threads are already stopped. Each case runs in
// a child process that must then exit cleanly; a copy of the library is loaded beside
// the linked one (a copy has globals of its own).
#include "LibraryFixture.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace hidtest;

namespace
{
constexpr const char* clientMutexName = "Global\\REDOZADU";
constexpr const char* windowClassName = "HIDCOM";

bool clientMutexExists()
{
    HANDLE mutex = OpenMutexA (MUTEX_ALL_ACCESS, FALSE, clientMutexName);
    if (mutex != nullptr)
        CloseHandle (mutex);
    return mutex != nullptr;
}

// In the child: a failed condition ends it at once with its own code.
void require (bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf (stderr, "not so: %s\n", what);
    std::_Exit (3);
}

// True when no class of that name is registered for the instance: one can be, and is
// removed again.
bool classIsFree (const char* name, HINSTANCE instance)
{
    WNDCLASSA windowClass {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = name;
    if (RegisterClassA (&windowClass) == 0)
        return false;
    UnregisterClassA (name, instance);
    return true;
}

bool stillLoaded (const std::string& file)
{
    void* library = dlopen (file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library != nullptr)
        dlclose (library);
    return library != nullptr;
}

using InitializeFunction = int (HINSTANCE);
using SetCallbackFunction = void (HWND, unsigned, unsigned, unsigned);
using VoidFunction = void();
} // namespace

class UnloadTest : public LibraryTest
{
protected:
    void SetUp() override { GTEST_FLAG_SET (death_test_style, "threadsafe"); }

    std::string copyOfLibrary()
    {
        const std::string copy = root.path() + "/qrv150hid-copy.so";
        std::filesystem::copy_file (QRV150HID_FILE, copy);
        return copy;
    }

    template <typename Function>
    static Function* function (HMODULE module, const char* name)
    {
        return reinterpret_cast<Function*> (reinterpret_cast<void*> (GetProcAddress (module, name)));
    }
};

// The client unloads a started library without finalising it: the library keeps itself
// loaded (its read thread and window still run) until the process exits, which then
// touches nothing of it.
TEST_F (UnloadTest, AStartedLibraryStaysLoadedUntilTheProcessExits)
{
    EXPECT_EXIT (
        {
            qrv150sim::VirtualDevice& controller = addController (0);
            const std::string file = copyOfLibrary();
            HMODULE copy = LoadLibraryA (file.c_str());
            require (copy != nullptr, "the copy loads");
            require (function<InitializeFunction> (copy, "HID_Initialize") (nullptr) == 1, "the copy initialises");
            function<SetCallbackFunction> (copy, "HID_SetCallback") (client.handle(), inputMessage, arrivalMessage, removalMessage);
            function<VoidFunction> (copy, "HID_Start")();
            require (client.pumpUntil ([&] { return controller.readerCount() >= 1; }), "its reader runs");

            require (FreeLibrary (copy) != FALSE, "the client's reference is released");
            require (stillLoaded (file), "the library stays loaded");
            require (clientMutexExists() && controller.readerCount() >= 1, "and keeps running");
            controller.unplug();
            require (client.pumpUntil ([&] { return client.countOf (removalMessage) == 1; }), "and still posts");
            std::exit (0);
        },
        ::testing::ExitedWithCode (0), "");
}

// The process exits with the library started: its threads are stopped first, and the
// detach touches neither them nor the window.
TEST_F (UnloadTest, ExitingWithAStartedLibraryIsClean)
{
    EXPECT_EXIT (
        {
            addController (0);
            start();
            require (waitForReader (0, deviceOf (0)), "the reader runs");
            std::exit (0);
        },
        ::testing::ExitedWithCode (0), "");
}

// A library the client finalised holds nothing: unloading really unloads it, and the
// next client is free to start.
TEST_F (UnloadTest, AFinalisedLibraryUnloadsAndLeavesNothingBehind)
{
    EXPECT_EXIT (
        {
            addController (0);
            const std::string file = copyOfLibrary();
            void* copy = dlopen (file.c_str(), RTLD_NOW | RTLD_LOCAL);
            require (copy != nullptr, "the copy loads");
            auto symbol = [copy] (const char* name) { return dlsym (copy, name); };
            require (reinterpret_cast<InitializeFunction*> (symbol ("HID_Initialize")) (nullptr) == 1, "initialised");
            reinterpret_cast<VoidFunction*> (symbol ("HID_Start"))();
            require (client.pumpUntil ([&] { return deviceOf (0).readerCount() >= 1; }), "its reader runs");
            reinterpret_cast<VoidFunction*> (symbol ("HID_Stop"))();
            reinterpret_cast<VoidFunction*> (symbol ("HID_Finalize"))();
            require (! clientMutexExists(), "finalising frees the library for the next client");

            initialise();  // the linked library is now the client
            dlclose (copy);
            require (! stillLoaded (file), "unloading unloads");
            require (clientMutexExists() && HID_Initialize (nullptr) == 0, "and leaves the new client alone");
            HID_Finalize();
            std::exit (0);
        },
        ::testing::ExitedWithCode (0), "");
}

// A client that finalises on another thread than the one that initialised: only the
// window's own thread can destroy the hidden window, so it stays, and with it its class
// and the library, whose code its procedure is. A client on a third thread takes the
// window over; finalising on the window's own thread then lets all of it go.
TEST_F (UnloadTest, AWindowLeftByFinalisingOnAnotherThreadKeepsTheLibraryLoaded)
{
    EXPECT_EXIT (
        {
            const std::string file = copyOfLibrary();
            HMODULE copy = LoadLibraryA (file.c_str());
            require (copy != nullptr, "the copy loads");
            require (function<InitializeFunction> (copy, "HID_Initialize") (nullptr) == 1, "the copy initialises");
            const HWND window = FindWindowA (windowClassName, nullptr);
            require (window != nullptr, "with its hidden window");
            std::thread ([copy] { function<VoidFunction> (copy, "HID_Finalize")(); }).join();
            require (! clientMutexExists() && IsWindow (window), "finalised elsewhere, the window stays");
            require (FreeLibrary (copy) != FALSE && stillLoaded (file), "and so does the library");

            copy = LoadLibraryA (file.c_str());
            int initialised = 0;
            std::thread ([&] {
                initialised = function<InitializeFunction> (copy, "HID_Initialize") (nullptr);
                function<SetCallbackFunction> (copy, "HID_SetCallback") (client.handle(), inputMessage, arrivalMessage, removalMessage);
                function<VoidFunction> (copy, "HID_Start")();
            }).join();
            require (initialised == 1 && FindWindowA (windowClassName, nullptr) == window, "a client on a third thread takes it over");
            addController (0);
            require (client.pumpUntil ([&] { return client.countOf (arrivalMessage) == 1; }), "and hears of arrivals through it");

            function<VoidFunction> (copy, "HID_Stop")();
            function<SetCallbackFunction> (copy, "HID_SetCallback") (nullptr, 0, 0, 0);
            function<VoidFunction> (copy, "HID_Finalize")();
            require (! IsWindow (window) && classIsFree (windowClassName, nullptr), "finalised on its thread, window and class go");
            require (FreeLibrary (copy) != FALSE && ! stillLoaded (file), "and the library unloads");
            std::exit (0);
        },
        ::testing::ExitedWithCode (0), "");
}
