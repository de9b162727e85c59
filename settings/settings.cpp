#include "settings.h"

#include <string.h>

#include "os2api.h"

const Setting SETTINGS[] = {
    {"menushowdelay", "MenuShowDelay", "ms.", HANDLER_SYSVALUE, SV_MENUROLLDOWNDELAY},
    {"menuhidedelay", "MenuHideDelay", "ms.", HANDLER_SYSVALUE, SV_MENUROLLUPDELAY},
    {"blinkrate", "BlinkRate", "ms.", HANDLER_SYSVALUE, SV_CURSORRATE},
    {"scrolldelay", "ScrollDelay", "ms.", HANDLER_SYSVALUE, SV_FIRSTSCROLLRATE},
    {"scrollspeed", "ScrollSpeed", "ms.", HANDLER_SYSVALUE, SV_SCROLLRATE},
    {"warningfreq", "WarningFreq", "Hz.", HANDLER_SYSVALUE, SV_WARNINGFREQ},
    {"warningduration", "WarningDuration", "ms.", HANDLER_SYSVALUE, SV_WARNINGDURATION},
    {"notefreq", "NoteFreq", "Hz.", HANDLER_SYSVALUE, SV_NOTEFREQ},
    {"noteduration", "NoteDuration", "ms.", HANDLER_SYSVALUE, SV_NOTEDURATION},
    {"errorfreq", "ErrorFreq", "Hz.", HANDLER_SYSVALUE, SV_ERRORFREQ},
    {"errorduration", "ErrorDuration", "ms.", HANDLER_SYSVALUE, SV_ERRORDURATION},
    {"numlock", "Numlock", "1=on, 0=off", HANDLER_NUMLOCK, 0},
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
