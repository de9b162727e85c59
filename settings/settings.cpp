#include "settings.h"

#include <string.h>

#include "os2api.h"

const Setting SETTINGS[] = {
    {"menushowdelay", "MenuShowDelay", "ms.", HANDLER_SYSVALUE, SV_MENUROLLDOWNDELAY,
     "menurolldowndelay"},
    {"menuhidedelay", "MenuHideDelay", "ms.", HANDLER_SYSVALUE, SV_MENUROLLUPDELAY,
     "menurollupdelay"},
    {"blinkrate", "BlinkRate", "ms.", HANDLER_SYSVALUE, SV_CURSORRATE,
     "cursorrate"},
    {"scrolldelay", "ScrollDelay", "ms.", HANDLER_SYSVALUE, SV_FIRSTSCROLLRATE,
     "firstscrollrate"},
    {"scrollspeed", "ScrollSpeed", "ms.", HANDLER_SYSVALUE, SV_SCROLLRATE,
     "scrollrate"},
    {"warningfreq", "WarningFreq", "Hz.", HANDLER_SYSVALUE, SV_WARNINGFREQ,
     "warningfreq"},
    {"warningduration", "WarningDuration", "ms.", HANDLER_SYSVALUE, SV_WARNINGDURATION,
     "warningduration"},
    {"notefreq", "NoteFreq", "Hz.", HANDLER_SYSVALUE, SV_NOTEFREQ,
     "notefreq"},
    {"noteduration", "NoteDuration", "ms.", HANDLER_SYSVALUE, SV_NOTEDURATION,
     "noteduration"},
    {"errorfreq", "ErrorFreq", "Hz.", HANDLER_SYSVALUE, SV_ERRORFREQ,
     "errorfreq"},
    {"errorduration", "ErrorDuration", "ms.", HANDLER_SYSVALUE, SV_ERRORDURATION,
     "errorduration"},
    {"numlock", "Numlock", "1=on, 0=off", HANDLER_NUMLOCK, 0, 0},
};

const unsigned SETTING_COUNT = sizeof SETTINGS / sizeof SETTINGS[0];
typedef char settings_rows_fit[sizeof SETTINGS / sizeof SETTINGS[0] <=
                               SETTING_ROWS_MAX ? 1 : -1];

/* Keywords are distinct, so the first match is the only one. */
const Setting *FindSetting(const char *keyword)
{
    for (unsigned i = 0; i < SETTING_COUNT; i++)
        if (strcmp(keyword, SETTINGS[i].keyword) == 0)
            return &SETTINGS[i];
    return 0;
}
