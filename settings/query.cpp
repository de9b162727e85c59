#include "settings.h"

#include "os2api.h"

/* The query path alone: KALVSAVE links this and not the calls that change
 * the desktop or open the keyboard device. */
uint32_t QuerySetting(const Setting *setting, int32_t *value)
{
    if (setting->handler == HANDLER_NUMLOCK)
        return QueryNumLock(value);
    *value = WinQuerySysValue(HWND_DESKTOP, setting->sysValue);
    return 1;
}

uint32_t QueryNumLock(int32_t *value)
{
    BYTE tables[2][KEYSTATE_TABLE_SIZE];
    BYTE *keyState =
        tables[CrossesTile((uintptr_t)tables[0], sizeof tables[0])];

    if (!WinSetKeyboardStateTable(HWND_DESKTOP, keyState, FALSE))
        return 0;
    *value = (keyState[VK_NUMLOCK] & KEYSTATE_TOGGLED) != 0;
    return 1;
}
