/*
 * The OS/2 operations that the settings call, declared from what we pass
 * them.  On OS/2 the system's DOSCALLS and PMWIN answer; on any other host
 * the simulated desktop does.  Nothing above this header knows which.
 */
#ifndef KALVERON_OS2API_H
#define KALVERON_OS2API_H

#include <stdint.h>

/* OS/2 compilers call the system with its own linkage; elsewhere the
 * declarations are plain C.  KALVERON_OS2 forces the OS/2 branch, so that a
 * host compiler can check it with -D_System= . */
#if defined(__OS2__) || defined(__EMX__) || defined(KALVERON_OS2)
#define KALVERON_OS2_BRANCH 1
#define APIENTRY _System
#else
#define APIENTRY
#endif

/* Fixed widths, so that the sizes are OS/2's on every compiler. */
typedef uint8_t BYTE;
typedef uint16_t USHORT;
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint32_t BOOL;
typedef ULONG APIRET;
typedef ULONG HFILE;
typedef ULONG HWND;
typedef BYTE *PBYTE;
typedef ULONG *PULONG;
typedef HFILE *PHFILE;
typedef void *PVOID;
typedef const char *PCSZ;
typedef void *PEAOP2; /* extended attributes: we always pass none */

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif
#define NO_ERROR 0

#define HWND_DESKTOP ((HWND)1)

/* System value indexes. */
#define SV_CURSORRATE 9
#define SV_FIRSTSCROLLRATE 10
#define SV_SCROLLRATE 11
#define SV_WARNINGFREQ 13
#define SV_NOTEFREQ 14
#define SV_ERRORFREQ 15
#define SV_WARNINGDURATION 16
#define SV_NOTEDURATION 17
#define SV_ERRORDURATION 18
#define SV_MENUROLLDOWNDELAY 64
#define SV_MENUROLLUPDELAY 65

/* DosOpen flags and modes. */
#define OPEN_ACTION_OPEN_IF_EXISTS 0x0001
#define OPEN_ACCESS_READONLY 0x0000
#define OPEN_SHARE_DENYNONE 0x0040

/* Keyboard device driver IOCtls. */
#define IOCTL_KEYBOARD 0x0004
#define KBD_SETSHIFTSTATE 0x0053
#define KBD_GETSHIFTSTATE 0x0073

/* The driver's shift-state packet is 3 bytes: the 16-bit shift-flags word,
 * low byte first, then one further byte.  NumLock-on is 0x20 of byte 0. */
struct SHIFTSTATE {
    BYTE fsState[2];
    BYTE fNLS;
};
#define KBDSTF_NUMLOCK_ON 0x20

/* The desktop's key-state table has one byte per virtual key; bit 0x01 of an
 * entry is its toggle state. */
#define KEYSTATE_TABLE_SIZE 256
#define KEYSTATE_TOGGLED 0x01
#define VK_NUMLOCK 0x1D

/* A wrong size must not build: a negative array size is an error in C++98. */
typedef char os2api_check_byte[sizeof(BYTE) == 1 ? 1 : -1];
typedef char os2api_check_ushort[sizeof(USHORT) == 2 ? 1 : -1];
typedef char os2api_check_ulong[sizeof(ULONG) == 4 ? 1 : -1];
typedef char os2api_check_long[sizeof(LONG) == 4 ? 1 : -1];
typedef char os2api_check_hfile[sizeof(HFILE) == 4 ? 1 : -1];
typedef char os2api_check_hwnd[sizeof(HWND) == 4 ? 1 : -1];
typedef char os2api_check_shiftstate[sizeof(SHIFTSTATE) == 3 ? 1 : -1];

#ifdef __cplusplus
extern "C" {
#endif

BOOL APIENTRY WinSetSysValue(HWND hwndDesktop, LONG iSysValue, LONG lValue);
LONG APIENTRY WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);
BOOL APIENTRY WinSetKeyboardStateTable(HWND hwndDesktop, PBYTE pKeyStateTable,
                                       BOOL fSet);

APIRET APIENTRY DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction,
                        ULONG cbFile, ULONG ulAttribute, ULONG fsOpenFlags,
                        ULONG fsOpenMode, PEAOP2 peaop2);
APIRET APIENTRY DosDevIOCtl(HFILE hDevice, ULONG category, ULONG function,
                            PVOID pParams, ULONG cbParmLenMax,
                            PULONG pcbParmLen, PVOID pData,
                            ULONG cbDataLenMax, PULONG pcbDataLen);
APIRET APIENTRY DosClose(HFILE hFile);

#ifdef __cplusplus
}
#endif

#endif
