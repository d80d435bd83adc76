// waveOut device queries, over the root's audio/<n>/ folders (byte order of <n>).
#pragma once

#include <windows.h>

typedef UINT MMRESULT;
typedef UINT MMVERSION;
typedef struct HWAVEOUT__* HWAVEOUT;
typedef HWAVEOUT* LPHWAVEOUT;

#define MAXPNAMELEN 32

typedef struct tagWAVEOUTCAPSA {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    CHAR szPname[MAXPNAMELEN];
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
    DWORD dwSupport;
} WAVEOUTCAPSA, *PWAVEOUTCAPSA, *LPWAVEOUTCAPSA;

#define MMSYSERR_NOERROR 0
#define MMSYSERR_ERROR 1
#define MMSYSERR_BADDEVICEID 2
#define MMSYSERR_NOTSUPPORTED 8
#define MMSYSERR_INVALPARAM 11
#define MMSYSERR_MOREDATA 21

#define WAVE_MAPPER ((UINT)-1)

#define DRV_RESERVED 0x0800
// dw1: ULONG* that receives the size in bytes of the UTF-16 path, NUL included.
#define DRV_QUERYDEVICEINTERFACESIZE (DRV_RESERVED + 13)
// dw1: WCHAR buffer, dw2: its size in bytes.
#define DRV_QUERYDEVICEINTERFACE (DRV_RESERVED + 12)

WINPORT_API UINT WINAPI waveOutGetNumDevs (void);
// The name is cut to MAXPNAMELEN - 1 characters, as the system does.
WINPORT_API MMRESULT WINAPI waveOutGetDevCapsA (UINT_PTR uDeviceID, LPWAVEOUTCAPSA pwoc, UINT cbwoc);
// hwo is a device id cast to HWAVEOUT.
WINPORT_API MMRESULT WINAPI waveOutMessage (HWAVEOUT hwo, UINT uMsg, DWORD_PTR dw1, DWORD_PTR dw2);
