/*
 * The desktop settings that the commands know: one constant table, read for
 * lookup, for the help listing and for saving alike.
 */
#ifndef KALVERON_SETTINGS_H
#define KALVERON_SETTINGS_H

#include <stddef.h>
#include <stdint.h>

enum SettingHandler {
    HANDLER_SYSVALUE, /* one WinSetSysValue of the row's index */
    HANDLER_NUMLOCK   /* SetNumLock */
};

struct Setting {
    const char *keyword;     /* the display name folded; compared whole */
    const char *displayName; /* as the help listing and saved lines spell it */
    const char *unit;        /* after the name in the help listing */
    SettingHandler handler;
    int32_t sysValue;        /* the system value index, for HANDLER_SYSVALUE */
    const char *sysValueName; /* its own name (SV_CURSORRATE); or null */
    int32_t defaultValue;    /* the value that a desktop starts with */
};

extern const Setting SETTINGS[];
extern const unsigned SETTING_COUNT;
/* The table has no more rows, so that a face may keep one reading of each. */
enum { SETTING_ROWS_MAX = 32 };

/* No display name, and so no keyword, is longer: a longer word names no
 * setting. */
enum { SETTING_NAME_MAX = 16 };
/* Nor is any unit longer. */
enum { SETTING_UNIT_MAX = 11 };

/* The row whose keyword is keyword exactly, or null. */
const Setting *FindSetting(const char *keyword);

/* The row that the first length bytes of word name, in any letter case, as
 * the REXX package takes a keyword, which need not be terminated; null for
 * a word with a NUL, or longer than any keyword. */
const Setting *FindSettingWord(const char *word, size_t length);

/* The row whose keyword is closest to keyword, a folded word that names no
 * setting, when one is close enough to be what was meant; else null. */
const Setting *NearestSetting(const char *keyword);

/* Applies value to the setting named by keyword, already folded to lower
 * case.  Returns the platform's truth value: nonzero when applied, zero when
 * the keyword is unknown or the platform refused.  Prints nothing. */
uint32_t ApplySetting(const char *keyword, int32_t value);

/* Reads the desktop's current value of one setting into *value: a system
 * value as the platform answers it (which is 0 where it cannot read one),
 * NumLock as 1 or 0.  Returns zero when the value could not be read at all,
 * which only the key-state table reports.  Prints nothing, changes nothing. */
uint32_t QuerySetting(const Setting *setting, int32_t *value);

/* Switches NumLock on (value nonzero) or off in the keyboard driver's shift
 * state and in the desktop's key-state table.  Returns the result of
 * installing the key-state table. */
uint32_t SetNumLock(int32_t value);

/* NumLock's state in the desktop's key-state table, 1 or 0, read without
 * installing anything or opening the keyboard device. */
uint32_t QueryNumLock(int32_t *value);

/* Whether length bytes at address cross a 64 KB tile boundary.  16-bit code
 * behind the system's 32-bit entry points addresses one tile only, so a
 * buffer handed to the system must not: of two buffers side by side, at
 * most the first crosses, and buffer[CrossesTile(buffer[0])] lies within
 * one tile wherever the caller's stack stands. */
inline int CrossesTile(uintptr_t address, size_t length)
{
    return (address & 0xFFFFu) + length > 0x10000u;
}

/* The two bit changes of SetNumLock, kept apart from the platform calls. */
uint8_t WithNumLockShift(uint8_t shiftFlags, int on);
uint8_t WithKeyToggled(uint8_t keyState, int on);

#endif
