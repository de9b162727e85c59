#include "settings.h"

#include "os2api.h"

/* The set path alone, apart from the query path, so that a program that
 * only reads links no call that changes anything. */
uint32_t ApplySetting(const char *keyword, int32_t value)
{
    const Setting *row = FindSetting(keyword);

    if (row == 0)
        return 0;
    if (row->handler == HANDLER_NUMLOCK)
        return SetNumLock(value);
    return WinSetSysValue(HWND_DESKTOP, row->sysValue, value);
}
