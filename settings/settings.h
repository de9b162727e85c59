/*
 * The desktop settings that the command knows: one constant table, read for
 * lookup and for the help listing alike.
 */
#ifndef KALVERON_SETTINGS_H
#define KALVERON_SETTINGS_H

#include <stdint.h>

enum SettingHandler {
    HANDLER_SYSVALUE, /* one WinSetSysValue of the row's index */
    HANDLER_NUMLOCK   /* SetNumLock */
};

struct Setting {
    const char *keyword;  /* lower case, compared whole */
    const char *helpLine; /* display name in a field of 17, then the unit */
    SettingHandler handler;
    int32_t sysValue;     /* the system value index, for HANDLER_SYSVALUE */
};

extern const Setting SETTINGS[];
extern const unsigned SETTING_COUNT;

/* Applies value to the setting named by keyword, already folded to lower
 * case.  Returns the platform's truth value: nonzero when applied, zero when
 * the keyword is unknown or the platform refused.  Prints nothing. */
uint32_t ApplySetting(const char *keyword, int32_t value);

/* Switches NumLock on (value nonzero) or off in the keyboard driver's shift
 * state and in the desktop's key-state table.  Returns the result of
 * installing the key-state table. */
uint32_t SetNumLock(int32_t value);

/* The two bit changes of SetNumLock, kept apart from the platform calls. */
uint8_t WithNumLockShift(uint8_t shiftFlags, int on);
uint8_t WithKeyToggled(uint8_t keyState, int on);

#endif
