/*
 * KALVRX: the settings as REXX functions.  The same table, folding and
 * platform calls as the KALVERON command and KALVSAVE; values are REXX whole
 * numbers, as REXX's own functions take them, and the marshalling of REXX
 * strings is its own.  It keeps nothing between calls: every call asks
 * the desktop afresh.
 */
#include <string.h>

#include "../settings/words.h"
#include "../settings/settings.h"
#include "kalvrx.h"

/* What a function returns to the interpreter: 40 makes it raise its error
 * 40, "Incorrect call to routine". */
enum {
    VALID_CALL = 0,
    INCORRECT_CALL = 40
};

static const char *const FUNCTIONS[] = {
#include "functions.inc"
};
static const unsigned FUNCTION_COUNT = sizeof FUNCTIONS / sizeof FUNCTIONS[0];

/* Whether the call has count arguments and none omitted. */
static int HasArguments(ULONG argc, const RXSTRING argv[], ULONG count)
{
    if (argc != count)
        return 0;
    for (ULONG i = 0; i < argc; i++)
        if (argv[i].strptr == 0)
            return 0;
    return 1;
}

/* The result's room for length bytes: the interpreter's buffer when it is
 * large enough, else memory from the interpreter's allocator, or null. */
static char *ResultRoom(PRXSTRING result, ULONG length)
{
    if (result->strptr == 0 || result->strlength < length)
        result->strptr = AllocateResult(length > 0 ? length : 1);
    if (result->strptr != 0)
        result->strlength = length;
    return result->strptr;
}

static RexxResult SetResult(PRXSTRING result, const char *text, size_t length)
{
    char *room = ResultRoom(result, (ULONG)length);

    if (room == 0)
        return INCORRECT_CALL;
    memcpy(room, text, length);
    return VALID_CALL;
}

extern "C" RexxResult APIENTRY KvLoadFuncs(RexxName, ULONG argc,
                                           PRXSTRING argv, RexxQueueName,
                                           PRXSTRING result)
{
    if (!HasArguments(argc, argv, 0))
        return INCORRECT_CALL;
    /* Only what is not registered yet, KvLoadFuncs itself after RxFuncAdd
     * among it: a registry that keeps every registration (ooRexx's) would
     * keep one of two after KvDropFuncs.  Loading twice is harmless. */
    char name[64];
    const char *library = LibraryName(name, sizeof name);

    for (unsigned i = 0; i < FUNCTION_COUNT; i++)
        if (RexxQueryFunction(FUNCTIONS[i]) != RXFUNC_OK)
            RexxRegisterFunctionDll(FUNCTIONS[i], library, FUNCTIONS[i]);
    return SetResult(result, "", 0);
}

extern "C" RexxResult APIENTRY KvDropFuncs(RexxName, ULONG argc,
                                           PRXSTRING argv, RexxQueueName,
                                           PRXSTRING result)
{
    if (!HasArguments(argc, argv, 0))
        return INCORRECT_CALL;
    for (unsigned i = 0; i < FUNCTION_COUNT; i++)
        RexxDeregisterFunction(FUNCTIONS[i]);
    return SetResult(result, "", 0);
}

/* 1 when applied, 0 when the keyword names no setting or the platform
 * refused: KALVERON's exit status, the other way round.  The value is a
 * REXX whole number, as every REXX function takes one; anything else is an
 * incorrect call, found before the platform is asked anything. */
extern "C" RexxResult APIENTRY KvSet(RexxName, ULONG argc, PRXSTRING argv,
                                     RexxQueueName, PRXSTRING result)
{
    const Setting *row;
    int32_t value;
    uint32_t applied = 0;

    if (!HasArguments(argc, argv, 2) ||
        !ConvertWholeNumber(argv[1].strptr, argv[1].strlength, &value))
        return INCORRECT_CALL;
    /* A REXX string is not terminated and is not ours to change. */
    row = FindSettingWord(argv[0].strptr, argv[0].strlength);
    if (row != 0)
        applied = ApplySetting(row->keyword, value);
    return SetResult(result, applied != 0 ? "1" : "0", 1);
}

/* The value in signed decimal, or the empty string when the keyword names
 * no setting or the value cannot be read. */
extern "C" RexxResult APIENTRY KvQuery(RexxName, ULONG argc, PRXSTRING argv,
                                       RexxQueueName, PRXSTRING result)
{
    char text[VALUE_TEXT_SIZE];
    const Setting *row;
    int32_t value;

    if (!HasArguments(argc, argv, 1))
        return INCORRECT_CALL;
    row = FindSettingWord(argv[0].strptr, argv[0].strlength);
    if (row == 0 || !QuerySetting(row, &value))
        return SetResult(result, "", 0);
    return SetResult(result, text, FormatValue(value, text));
}

/* The display names in table order, one blank between two. */
extern "C" RexxResult APIENTRY KvSettings(RexxName, ULONG argc,
                                          PRXSTRING argv, RexxQueueName,
                                          PRXSTRING result)
{
    size_t length = SETTING_COUNT - 1;
    char *room;

    if (!HasArguments(argc, argv, 0))
        return INCORRECT_CALL;
    for (unsigned i = 0; i < SETTING_COUNT; i++)
        length += strlen(SETTINGS[i].displayName);
    room = ResultRoom(result, (ULONG)length);
    if (room == 0)
        return INCORRECT_CALL;
    for (unsigned i = 0; i < SETTING_COUNT; i++) {
        size_t nameLength = strlen(SETTINGS[i].displayName);

        if (i > 0)
            *room++ = ' ';
        memcpy(room, SETTINGS[i].displayName, nameLength);
        room += nameLength;
    }
    return VALID_CALL;
}
