/*
 * The REXX interpreter's own interface, from its own rexxsaa.h: OS/2's
 * REXX on OS/2, Regina elsewhere.  Their external function types differ
 * in the types of the name and queue arguments and of the result, so the
 * package spells its entry points with these names; a spelling that does
 * not match the interpreter's RexxFunctionHandler cannot build.
 */
#ifndef KALVRX_INTERPRETER_H
#define KALVRX_INTERPRETER_H

#define INCL_RXFUNC
#if defined(__OS2__) || defined(__EMX__)
#define INCL_DOSMEMMGR
#endif
#include <rexxsaa.h>

#if defined(__OS2__) || defined(__EMX__)

typedef ULONG RexxResult;
typedef PUCHAR RexxName;
typedef PSZ RexxQueueName;

/* The library that the functions are registered from: OS/2 finds
 * KALVRX.DLL by its name in any letter case. */
#define KALVRX_LIBRARY "KALVRX"

/* A result that does not fit the interpreter's buffer goes into memory
 * that the interpreter frees as it frees its own: DosAllocMem's. */
static inline char *AllocateResult(ULONG length)
{
    PVOID memory = 0;

    if (DosAllocMem(&memory, length, PAG_COMMIT | PAG_READ | PAG_WRITE) != 0)
        return 0;
    return (char *)memory;
}

#else

typedef APIRET RexxResult;
typedef PCSZ RexxName;
typedef PCSZ RexxQueueName;

/* The library that the functions are registered from, as the file
 * lib<name>.so is named: one interpreter opens that name exactly as
 * given, another tries it among its variants. */
#define KALVRX_LIBRARY "kalvrx"

static inline char *AllocateResult(ULONG length)
{
    return (char *)RexxAllocateMemory(length);
}

#endif

#endif
