#include "settings.h"

#include <string.h>

#include "os2api.h"
#include "words.h"

/* A system value's row also gives its own name, and the value that a
 * desktop starts with: a half-second cursor blink, the usual scroll repeat,
 * the three alarms in rising pitch, as OS/2 sets them out. */
const Setting SETTINGS[] = {
    {"menushowdelay", "MenuShowDelay", "ms.", HANDLER_SYSVALUE, SV_MENUROLLDOWNDELAY,
     "SV_MENUROLLDOWNDELAY", 250},
    {"menuhidedelay", "MenuHideDelay", "ms.", HANDLER_SYSVALUE, SV_MENUROLLUPDELAY,
     "SV_MENUROLLUPDELAY", 250},
    {"blinkrate", "BlinkRate", "ms.", HANDLER_SYSVALUE, SV_CURSORRATE,
     "SV_CURSORRATE", 500},
    {"scrolldelay", "ScrollDelay", "ms.", HANDLER_SYSVALUE, SV_FIRSTSCROLLRATE,
     "SV_FIRSTSCROLLRATE", 200},
    {"scrollspeed", "ScrollSpeed", "ms.", HANDLER_SYSVALUE, SV_SCROLLRATE,
     "SV_SCROLLRATE", 50},
    {"warningfreq", "WarningFreq", "Hz.", HANDLER_SYSVALUE, SV_WARNINGFREQ,
     "SV_WARNINGFREQ", 1000},
    {"warningduration", "WarningDuration", "ms.", HANDLER_SYSVALUE, SV_WARNINGDURATION,
     "SV_WARNINGDURATION", 100},
    {"notefreq", "NoteFreq", "Hz.", HANDLER_SYSVALUE, SV_NOTEFREQ,
     "SV_NOTEFREQ", 2000},
    {"noteduration", "NoteDuration", "ms.", HANDLER_SYSVALUE, SV_NOTEDURATION,
     "SV_NOTEDURATION", 100},
    {"errorfreq", "ErrorFreq", "Hz.", HANDLER_SYSVALUE, SV_ERRORFREQ,
     "SV_ERRORFREQ", 300},
    {"errorduration", "ErrorDuration", "ms.", HANDLER_SYSVALUE, SV_ERRORDURATION,
     "SV_ERRORDURATION", 100},
    {"numlock", "Numlock", "1=on, 0=off", HANDLER_NUMLOCK, 0, 0, 0},
};

const unsigned SETTING_COUNT = sizeof SETTINGS / sizeof SETTINGS[0];
typedef char settings_rows_fit[sizeof SETTINGS / sizeof SETTINGS[0] <=
                               SETTING_ROWS_MAX ? 1 : -1];

const Setting *FindSettingWord(const char *word, size_t length)
{
    char folded[SETTING_NAME_MAX + 1];

    if (length > SETTING_NAME_MAX || memchr(word, '\0', length) != 0)
        return 0;
    memcpy(folded, word, length);
    folded[length] = '\0';
    FoldKeyword(folded);
    return FindSetting(folded);
}

/* Keywords are distinct, so the first match is the only one. */
const Setting *FindSetting(const char *keyword)
{
    for (unsigned i = 0; i < SETTING_COUNT; i++)
        if (strcmp(keyword, SETTINGS[i].keyword) == 0)
            return &SETTINGS[i];
    return 0;
}
