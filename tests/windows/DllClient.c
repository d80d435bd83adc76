/* A client of qrv150hid as a Windows program is one: it loads the library by its file
 * name, resolves the exports by name and calls them, and prints what each call gave,
 * one line each. Built for Windows (run under Wine) and against winport (run natively);
 * with the same machine data both runs must print the same lines.
 *
 *   dll-client <library> exports     resolves the fifteen exports
 *   dll-client <library> lifetime    initialise, start with no controller, every query, stop, finalise
 *   dll-client <library> initialise  tries to initialise; finalises when it could
 *   dll-client <library> hold        initialises, then holds the library until a line on stdin
 *   dll-client <library> versions    the driver versions and the audio association
 *   dll-client <library> crossthread finalises on another thread, unloads the library and
 *                                    sends its hidden window a message; then initialises
 *                                    and finalises again on this thread
 *
 * Exit status 0 when the library loaded and every export resolved; the lines tell the rest. */
#ifndef _WIN32
/* winport's windows.h spells WCHAR as char16_t, which C declares here. */
#include <uchar.h>
#endif
#include <windows.h>

#include "qrv150hid.h"

#include <stdio.h>
#include <string.h>

typedef int (QRV150HID_CALL* InitializeFunction) (struct HINSTANCE__*);
typedef void (QRV150HID_CALL* SetCallbackFunction) (struct HWND__*, unsigned int, unsigned int, unsigned int);
typedef void (QRV150HID_CALL* VoidFunction) (void);
typedef int (QRV150HID_CALL* CountFunction) (void);
typedef int (QRV150HID_CALL* EnumFunction) (int*);
typedef int (QRV150HID_CALL* DeviceTypeFunction) (int);
typedef int (QRV150HID_CALL* WriteFunction) (int, const unsigned char*, int);
typedef void (QRV150HID_CALL* InputFunction) (int, unsigned char*, int*);
typedef void (QRV150HID_CALL* LastCommandFunction) (unsigned char*, int*);
typedef void (QRV150HID_CALL* FirmwareFunction) (int, int*, int);
typedef int (QRV150HID_CALL* DriverVersionFunction) (int, char*);
typedef int (QRV150HID_CALL* AsioFunction) (int, unsigned int);
typedef int (QRV150HID_CALL* DirectSoundFunction) (int, struct _GUID*, struct _GUID*);

/* The exports, in the order of the header. */
enum
{
    exportInitialize, exportSetCallback, exportStart, exportStop, exportFinalize,
    exportGetDeviceCount, exportEnumHIDno, exportGetDeviceType,
    exportWrite, exportInput, exportGetLastCommand,
    exportGetFirmwareVersion, exportGetDriverVersion,
    exportGetHIDnoForASIO, exportGetDirectSoundGUID,
    exportCount
};

static const char* const exportNames[exportCount] = {
    "HID_Initialize", "HID_SetCallback", "HID_Start", "HID_Stop", "HID_Finalize",
    "HID_GetDeviceCount", "HID_EnumHIDno", "HID_GetDeviceType",
    "HID_Write", "HID_Input", "HID_GetLastCommand",
    "HID_GetFirmwareVersion", "HID_GetDriverVersion",
    "HID_GetHIDnoForASIO", "HID_GetDirectSoundGUID"
};

static HMODULE library;
static FARPROC exports[exportCount];

#define CALL(type, index) ((type) (void (*) (void)) exports[index])

/* Loads the library and resolves every export; prints one line per export. */
static int LoadExports (const char* libraryFile)
{
    int missing = 0;
    library = LoadLibraryA (libraryFile);
    int i;
    if (library == NULL)
    {
        printf ("LoadLibraryA failed: %lu\n", (unsigned long) GetLastError());
        return 0;
    }
    for (i = 0; i < exportCount; ++i)
    {
        exports[i] = GetProcAddress (library, exportNames[i]);
        if (exports[i] == NULL)
            ++missing;
    }
    return missing == 0;
}

static void PrintExports (void)
{
    int i;
    for (i = 0; i < exportCount; ++i)
        printf ("%s %s\n", exportNames[i], exports[i] != NULL ? "resolved" : "missing");
}

static int Initialise (void)
{
    const int result = CALL (InitializeFunction, exportInitialize) (GetModuleHandleA (NULL));
    printf ("HID_Initialize %d\n", result);
    fflush (stdout);
    return result;
}

static void Finalise (void)
{
    CALL (VoidFunction, exportFinalize) ();
    printf ("HID_Finalize done\n");
    fflush (stdout);
}

static void PrintDeviceQueries (void)
{
    int list[QRV150HID_SLOT_COUNT];
    unsigned char payload[QRV150HID_PAYLOAD_SIZE];
    int revisions[4] = { -1, -1, -1, -1 };
    int length = -1;

    memset (list, 0x55, sizeof (list));
    memset (payload, 0xA5, sizeof (payload));
    printf ("HID_GetDeviceCount %d\n", CALL (CountFunction, exportGetDeviceCount) ());
    printf ("HID_EnumHIDno %d, first entry untouched %d\n", CALL (EnumFunction, exportEnumHIDno) (list),
            list[0] == 0x55555555);
    printf ("HID_GetDeviceType(0) %d\n", CALL (DeviceTypeFunction, exportGetDeviceType) (0));
    printf ("HID_Write(0) %d\n", CALL (WriteFunction, exportWrite) (0, payload, QRV150HID_PAYLOAD_SIZE));
    CALL (InputFunction, exportInput) (0, payload, &length);
    printf ("HID_Input(0) length %d\n", length);
    CALL (LastCommandFunction, exportGetLastCommand) (NULL, &length);
    printf ("HID_GetLastCommand without buffer length %d\n", length);
    CALL (FirmwareFunction, exportGetFirmwareVersion) (QRV150HID_DEVICE_TYPE_CONTROLLER, revisions, 4);
    printf ("HID_GetFirmwareVersion %d %d %d %d\n", revisions[0], revisions[1], revisions[2], revisions[3]);
}

static int Lifetime (void)
{
    if (Initialise() != 1)
        return 1;
    CALL (SetCallbackFunction, exportSetCallback) (NULL, 0, 0, 0);
    CALL (VoidFunction, exportStart) ();
    PrintDeviceQueries();
    CALL (VoidFunction, exportStop) ();
    printf ("HID_Stop done\n");
    Finalise();
    return 0;
}

static int TryInitialise (void)
{
    if (Initialise() == 1)
        Finalise();
    return 0;
}

/* Holds the library until the caller says so (a line, or the end of stdin). */
static int Hold (void)
{
    char line[16];
    if (Initialise() != 1)
        return 1;
    if (fgets (line, sizeof (line), stdin) == NULL)
        printf ("stdin closed\n");
    Finalise();
    return 0;
}

static void PrintGuid (const GUID* guid)
{
    printf ("{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", (unsigned long) guid->Data1,
            guid->Data2, guid->Data3, guid->Data4[0], guid->Data4[1], guid->Data4[2], guid->Data4[3],
            guid->Data4[4], guid->Data4[5], guid->Data4[6], guid->Data4[7]);
}

static void PrintDriverVersions (void)
{
    int family;
    for (family = 0; family <= 4; ++family)
    {
        char out[256];
        int result;
        memset (out, 'x', sizeof (out));
        out[sizeof (out) - 1] = '\0';
        result = CALL (DriverVersionFunction, exportGetDriverVersion) (family, out);
        printf ("HID_GetDriverVersion(%d) %d \"%s\"\n", family, result, out);
    }
}

static void PrintAudioAssociation (void)
{
    static const int families[] = { 1, 2, 3 };
    static const unsigned int channels[] = { 0, 1, 2, 7 };
    size_t f, c;
    int hidNo;
    for (f = 0; f < sizeof (families) / sizeof (families[0]); ++f)
        for (c = 0; c < sizeof (channels) / sizeof (channels[0]); ++c)
            printf ("HID_GetHIDnoForASIO(%d, %u) %d\n", families[f], channels[c],
                    CALL (AsioFunction, exportGetHIDnoForASIO) (families[f], channels[c]));
    for (hidNo = -1; hidNo <= 1; ++hidNo)
    {
        GUID first, second;
        int result;
        memset (&first, 0xA5, sizeof (first));
        memset (&second, 0xA5, sizeof (second));
        result = CALL (DirectSoundFunction, exportGetDirectSoundGUID) (hidNo, &first, &second);
        printf ("HID_GetDirectSoundGUID(%d) %d ", hidNo, result);
        PrintGuid (&first);
        printf (" ");
        PrintGuid (&second);
        printf ("\n");
    }
}

static int Versions (void)
{
    if (Initialise() != 1)
        return 1;
    CALL (VoidFunction, exportStart) ();
    PrintDriverVersions();
    PrintAudioAssociation();
    CALL (VoidFunction, exportStop) ();
    Finalise();
    return 0;
}

/* The library's hidden window, found as any program finds a window. */
static HWND HiddenWindow (void)
{
    return FindWindowA ("HIDCOM", "HIDComunication");
}

static DWORD WINAPI FinaliseThread (LPVOID unused)
{
    (void) unused;
    Finalise();
    return 0;
}

/* Whether the library is still mapped in this process, by whomever it is held. */
static const char* LibraryState (const char* libraryFile)
{
    return GetModuleHandleA (libraryFile) != NULL ? "loaded" : "unloaded";
}

/* Posts a message to the window and dispatches this thread's messages until it has
   been handled: the window's procedure runs. */
static int SendThroughQueue (HWND window)
{
    MSG message;
    if (window == NULL || ! PostMessageA (window, WM_NULL, 0, 0))
        return 0;
    while (PeekMessageA (&message, NULL, 0, 0, PM_REMOVE))
    {
        DispatchMessageA (&message);
        if (message.hwnd == window && message.message == WM_NULL)
            return 1;
    }
    return 0;
}

/* A client that finalises on another thread than the one that initialised: the hidden
   window, which only its own thread can destroy, outlives the library's finalisation,
   so the library must stay loaded after the client's FreeLibrary while its procedure
   can still be called. A later client on this thread then takes the window back and
   finalises for good, after which the client's FreeLibrary unloads the library. */
static int CrossThread (const char* libraryFile)
{
    HANDLE thread;
    HWND window;
    if (Initialise() != 1)
        return 1;
    thread = CreateThread (NULL, 0, FinaliseThread, NULL, 0, NULL);
    WaitForSingleObject (thread, INFINITE);
    CloseHandle (thread);
    window = HiddenWindow();
    printf ("hidden window after finalising on another thread: %s\n", window != NULL ? "there" : "gone");
    printf ("FreeLibrary %d\n", FreeLibrary (library) != 0);
    printf ("the library after the client's FreeLibrary: %s\n", LibraryState (libraryFile));
    fflush (stdout);
    printf ("message to the hidden window: %s\n", SendThroughQueue (window) ? "handled" : "not handled");
    fflush (stdout);

    if (! LoadExports (libraryFile))
        return 1;
    if (Initialise() != 1)
        return 1;
    printf ("the window left behind: %s\n", IsWindow (window) ? "there" : "destroyed");
    Finalise();
    printf ("hidden window after finalising on its own thread: %s\n", HiddenWindow() != NULL ? "there" : "gone");
    printf ("FreeLibrary %d\n", FreeLibrary (library) != 0);
    printf ("the library after the client's last FreeLibrary: %s\n", LibraryState (libraryFile));
    return 0;
}

int main (int argc, char** argv)
{
    const char* check = argc == 3 ? argv[2] : "";
    int loaded;
    if (argc != 3)
    {
        fprintf (stderr, "usage: dll-client <library> exports|lifetime|initialise|hold|versions|crossthread\n");
        return 2;
    }
    loaded = LoadExports (argv[1]);
    if (strcmp (check, "exports") == 0)
    {
        PrintExports();
        return loaded ? 0 : 1;
    }
    if (! loaded)
    {
        PrintExports();
        return 1;
    }
    if (strcmp (check, "lifetime") == 0)
        return Lifetime();
    if (strcmp (check, "initialise") == 0)
        return TryInitialise();
    if (strcmp (check, "hold") == 0)
        return Hold();
    if (strcmp (check, "versions") == 0)
        return Versions();
    if (strcmp (check, "crossthread") == 0)
        return CrossThread (argv[1]);
    fprintf (stderr, "dll-client: unknown check %s\n", check);
    return 2;
}
