/* qrv150hid: access to the QRV-150 controller's HID interfaces for one client process.
 *
 * Every function has an undecorated C name and the caller-pops convention. Results are
 * int: 1 for success, 0 for failure, -1 where there is no device or HID number. A HID
 * number is a slot index 0..127, stable for a device path while the library is started.
 * Usable from C and C++; needs no platform header. */
#ifndef QRV150HID_H
#define QRV150HID_H

#if defined(_WIN32)
#define QRV150HID_CALL __cdecl
#if defined(QRV150HID_BUILD)
#define QRV150HID_API __declspec(dllexport)
#else
#define QRV150HID_API __declspec(dllimport)
#endif
#else
#define QRV150HID_CALL
#define QRV150HID_API __attribute__((visibility("default")))
#endif

/* The platform's own handle and GUID types (HINSTANCE, HWND, GUID), named by their tags
 * so that this header needs no platform header. */
struct HINSTANCE__;
struct HWND__;
struct _GUID;

#ifdef __cplusplus
extern "C" {
#endif

/* Device types reported by HID_GetDeviceType. */
#define QRV150HID_DEVICE_TYPE_NONE (-1)
#define QRV150HID_DEVICE_TYPE_CONTROLLER 38

/* Bytes of one payload, and the room HID_EnumHIDno may fill. */
#define QRV150HID_PAYLOAD_SIZE 64
#define QRV150HID_SLOT_COUNT 128

/* Lifetime. Call HID_Initialize on the thread that dispatches the client's window
 * messages; 0 when another client holds the library. */
QRV150HID_API int QRV150HID_CALL HID_Initialize (struct HINSTANCE__* hInstance);
QRV150HID_API void QRV150HID_CALL HID_SetCallback (struct HWND__* hwnd, unsigned int inputMsg,
                                                   unsigned int arrivalMsg, unsigned int removalMsg);
QRV150HID_API void QRV150HID_CALL HID_Start (void);
QRV150HID_API void QRV150HID_CALL HID_Stop (void);
QRV150HID_API void QRV150HID_CALL HID_Finalize (void);

/* Devices. hidNoList has room for 128 ints. */
QRV150HID_API int QRV150HID_CALL HID_GetDeviceCount (void);
QRV150HID_API int QRV150HID_CALL HID_EnumHIDno (int* hidNoList);
QRV150HID_API int QRV150HID_CALL HID_GetDeviceType (int hidNo);

/* Reports. HID_Write sends report ID 0 followed by length bytes; buffer of HID_Input and
 * HID_GetLastCommand holds 64 bytes. HID_Input gives the latest payload the controller
 * sent, and length 0 while hidNo's reader has received none. May be called from any
 * thread. */
QRV150HID_API int QRV150HID_CALL HID_Write (int hidNo, const unsigned char* data, int length);
QRV150HID_API void QRV150HID_CALL HID_Input (int hidNo, unsigned char* buffer, int* length);
QRV150HID_API void QRV150HID_CALL HID_GetLastCommand (unsigned char* buffer, int* length);

/* Versions. revisions has room for revisionCount ints; out holds 256 bytes. */
QRV150HID_API void QRV150HID_CALL HID_GetFirmwareVersion (int deviceType, int* revisions, int revisionCount);
QRV150HID_API int QRV150HID_CALL HID_GetDriverVersion (int family, char* out);

/* Audio-device association of other products. */
QRV150HID_API int QRV150HID_CALL HID_GetHIDnoForASIO (int family, unsigned int channel);
QRV150HID_API int QRV150HID_CALL HID_GetDirectSoundGUID (int hidNo, struct _GUID* first, struct _GUID* second);

#ifdef __cplusplus
}
#endif

#endif /* QRV150HID_H */
