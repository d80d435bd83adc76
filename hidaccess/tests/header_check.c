/* The exported header compiles as C on its own. */
#include <qrv150hid.h>

int qrv150hid_header_check (void);

int qrv150hid_header_check (void)
{
    int list[QRV150HID_SLOT_COUNT];
    return HID_EnumHIDno (list) + HID_GetDeviceType (0);
}
