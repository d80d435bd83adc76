// Unloading the library finalises it once: a copy of the library is loaded and
// unloaded beside the linked one (a copy has globals of its own).
#include "LibraryFixture.h"

#include <dlfcn.h>

#include <filesystem>

using namespace hidtest;

namespace
{
constexpr const char* clientMutexName = "Global\\REDOZADU";

bool clientMutexExists()
{
    HANDLE mutex = OpenMutexA (MUTEX_ALL_ACCESS, FALSE, clientMutexName);
    if (mutex != nullptr)
        CloseHandle (mutex);
    return mutex != nullptr;
}

class LoadedCopy
{
public:
    explicit LoadedCopy (const std::string& folder)
    {
        const std::string copy = folder + "/qrv150hid-copy.so";
        std::filesystem::copy_file (QRV150HID_FILE, copy);
        library = dlopen (copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    }

    ~LoadedCopy() { unload(); }

    template <typename Function>
    Function* function (const char* name) { return reinterpret_cast<Function*> (dlsym (library, name)); }

    void unload()
    {
        if (library != nullptr)
            dlclose (library);
        library = nullptr;
    }

    void* library = nullptr;
};

using InitializeFunction = int (HINSTANCE);
using SetCallbackFunction = void (HWND, unsigned, unsigned, unsigned);
using VoidFunction = void();
} // namespace

class UnloadTest : public LibraryTest
{
};

TEST_F (UnloadTest, UnloadingAStartedLibraryFinalisesIt)
{
    qrv150sim::VirtualDevice& controller = addController (0);
    LoadedCopy copy (root.path());
    ASSERT_NE (copy.library, nullptr) << dlerror();
    ASSERT_EQ (copy.function<InitializeFunction> ("HID_Initialize") (nullptr), 1);
    copy.function<SetCallbackFunction> ("HID_SetCallback") (client.handle(), inputMessage, arrivalMessage, removalMessage);
    copy.function<VoidFunction> ("HID_Start")();
    ASSERT_TRUE (client.pumpUntil ([&] { return controller.readerCount() >= 1; }));
    EXPECT_TRUE (clientMutexExists());

    copy.unload();
    EXPECT_FALSE (clientMutexExists());
    EXPECT_TRUE (client.pumpUntil ([&] { return controller.readerCount() == 0; }));
    EXPECT_EQ (HID_Initialize (nullptr), 1);
}

TEST_F (UnloadTest, UnloadingAfterFinalizeChangesNothing)
{
    LoadedCopy copy (root.path());
    ASSERT_NE (copy.library, nullptr) << dlerror();
    ASSERT_EQ (copy.function<InitializeFunction> ("HID_Initialize") (nullptr), 1);
    copy.function<VoidFunction> ("HID_Finalize")();
    EXPECT_FALSE (clientMutexExists());

    initialise();  // the linked library is now the client
    copy.unload();
    EXPECT_TRUE (clientMutexExists());
    EXPECT_EQ (HID_Initialize (nullptr), 0);
}
