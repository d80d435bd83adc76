// Windows, window classes, message queues, device-change registration and the
// stock graphics objects (user32 and gdi32), as the product code uses them.
#pragma once

#include "winport/wp_types.h"

typedef WORD ATOM;
typedef LRESULT (CALLBACK* WNDPROC) (HWND, UINT, WPARAM, LPARAM);

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *PMSG, *LPMSG;

typedef struct tagWNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
} WNDCLASSA, *PWNDCLASSA, *LPWNDCLASSA;

// lParam of WM_NCCREATE and WM_CREATE.
typedef struct tagCREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA;

// Integer resources and atoms passed where a name is expected.
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTATOM(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))

// Window messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_DEVICECHANGE 0x0219
#define WM_USER 0x0400
#define WM_APP 0x8000

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CAPTION 0x00C00000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define CW_USEDEFAULT ((int) 0x80000000)

// Parent of a message-only window: never top-level, never shown, no broadcasts.
#define HWND_MESSAGE ((HWND) (LONG_PTR) -3)

// ShowWindow commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5

// PeekMessageA options.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002
// Which kinds PeekMessageA looks at; without any, all of them.
#define PM_QS_POSTMESSAGE 0x00980000
#define PM_QS_SENDMESSAGE 0x00400000

// Stock objects (GetStockObject).
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8

// Standard cursors (LoadCursorA with a null instance).
#define IDC_ARROW MAKEINTRESOURCEA (32512)

// AllowSetForegroundWindow: every process.
#define ASFW_ANY ((DWORD) -1)

// RegisterDeviceNotificationA recipients.
#define DEVICE_NOTIFY_WINDOW_HANDLE 0x00000000
#define DEVICE_NOTIFY_SERVICE_HANDLE 0x00000001
#define DEVICE_NOTIFY_ALL_INTERFACE_CLASSES 0x00000004

// Error codes of the window manager.
#ifndef ERROR_CANNOT_FIND_WND_CLASS
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#endif
#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#endif
#ifndef ERROR_MESSAGE_SYNC_ONLY
#define ERROR_MESSAGE_SYNC_ONLY 1159L
#endif
#ifndef ERROR_NOT_ENOUGH_QUOTA
#define ERROR_NOT_ENOUGH_QUOTA 1816L
#endif

// Window classes.
WINPORT_API ATOM WINAPI RegisterClassA (const WNDCLASSA* windowClass);
WINPORT_API BOOL WINAPI UnregisterClassA (LPCSTR className, HINSTANCE instance);

// Windows.
WINPORT_API HWND WINAPI CreateWindowExA (DWORD exStyle, LPCSTR className, LPCSTR windowName,
                                         DWORD style, int x, int y, int width, int height,
                                         HWND parent, HMENU menu, HINSTANCE instance,
                                         LPVOID createParam);
WINPORT_API BOOL WINAPI DestroyWindow (HWND window);
WINPORT_API BOOL WINAPI ShowWindow (HWND window, int command);
WINPORT_API BOOL WINAPI IsWindow (HWND window);
WINPORT_API HWND WINAPI FindWindowA (LPCSTR className, LPCSTR windowName);
WINPORT_API LRESULT WINAPI DefWindowProcA (HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Messages.
WINPORT_API BOOL WINAPI PostMessageA (HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WINPORT_API void WINAPI PostQuitMessage (int exitCode);
WINPORT_API BOOL WINAPI GetMessageA (LPMSG message, HWND window, UINT filterMin, UINT filterMax);
WINPORT_API BOOL WINAPI PeekMessageA (LPMSG message, HWND window, UINT filterMin, UINT filterMax,
                                      UINT removeOptions);
WINPORT_API BOOL WINAPI TranslateMessage (const MSG* message);
WINPORT_API LRESULT WINAPI DispatchMessageA (const MSG* message);

// Device-change notifications (filters and broadcasts: dbt.h).
WINPORT_API HDEVNOTIFY WINAPI RegisterDeviceNotificationA (HANDLE recipient, LPVOID filter, DWORD flags);
WINPORT_API BOOL WINAPI UnregisterDeviceNotification (HDEVNOTIFY notification);

// Foreground, cursors, stock objects.
WINPORT_API BOOL WINAPI AllowSetForegroundWindow (DWORD processId);
WINPORT_API HCURSOR WINAPI LoadCursorA (HINSTANCE instance, LPCSTR cursorName);
WINPORT_API HGDIOBJ WINAPI GetStockObject (int object);
