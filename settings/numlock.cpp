#include "settings.h"

#include "os2api.h"

uint8_t WithNumLockShift(uint8_t shiftFlags, int on)
{
    /* Masks are spelt as bytes so that no promoted ~ reaches the result. */
    return on ? (uint8_t)(shiftFlags | KBDSTF_NUMLOCK_ON)
              : (uint8_t)(shiftFlags & (uint8_t)~KBDSTF_NUMLOCK_ON);
}

uint8_t WithKeyToggled(uint8_t keyState, int on)
{
    return on ? (uint8_t)(keyState | KEYSTATE_TOGGLED)
              : (uint8_t)(keyState & (uint8_t)~KEYSTATE_TOGGLED);
}

/* Opens the keyboard device and sets its NumLock flag.  Without a handle
 * there is nothing to use or close; a packet that was not read is never
 * written back, since that would replace every shift flag of the driver. */
static void SetDriverNumLock(int on)
{
    HFILE keyboard = 0;
    ULONG action = 0;
    SHIFTSTATE packets[2] = {{{0, 0}, 0}, {{0, 0}, 0}};
    SHIFTSTATE *packet = &packets[CrossesTile((uintptr_t)&packets[0],
                                              sizeof packets[0])];

    if (DosOpen("\\DEV\\KBD$", &keyboard, &action, 0, 0,
                OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY, 0) != NO_ERROR)
        return;
    if (DosDevIOCtl(keyboard, IOCTL_KEYBOARD, KBD_GETSHIFTSTATE, 0, 0, 0,
                    packet, sizeof *packet, 0) == NO_ERROR) {
        packet->fsState[0] = WithNumLockShift(packet->fsState[0], on);
        DosDevIOCtl(keyboard, IOCTL_KEYBOARD, KBD_SETSHIFTSTATE,
                    packet, sizeof *packet, 0, 0, 0, 0);
    }
    DosClose(keyboard);
}

uint32_t SetNumLock(int32_t value)
{
    int on = value != 0;
    BYTE tables[2][KEYSTATE_TABLE_SIZE];
    BYTE *keyState =
        tables[CrossesTile((uintptr_t)tables[0], sizeof tables[0])];

    /* The driver side reports nothing: only the desktop's answer counts. */
    SetDriverNumLock(on);

    /* A table that was not read is not installed. */
    if (!WinSetKeyboardStateTable(HWND_DESKTOP, keyState, FALSE))
        return 0;
    keyState[VK_NUMLOCK] = WithKeyToggled(keyState[VK_NUMLOCK], on);
    return WinSetKeyboardStateTable(HWND_DESKTOP, keyState, TRUE);
}
