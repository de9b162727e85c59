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

#include <stddef.h>
#include <string.h>

#if defined(__OS2__) || defined(__EMX__)

typedef ULONG RexxResult;
typedef PUCHAR RexxName;
typedef PSZ RexxQueueName;

/* The library that the functions are registered from: OS/2 finds
 * KALVRX.DLL by its name in any letter case, and maps it once. */
static inline const char *LibraryName(char *, size_t)
{
    return "KALVRX";
}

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

#include <dlfcn.h>

typedef APIRET RexxResult;
typedef PCSZ RexxName;
typedef PCSZ RexxQueueName;

/* The library that the functions are registered from, as the file
 * lib<name>.so is named: one interpreter opens that name exactly as
 * given, another tries it among its variants.  It is the name of the file
 * that this copy was loaded from (libKALVRX.so gives KALVRX), so that the
 * interpreter opens that file again for the other functions and maps one
 * copy; kalvrx where that cannot be told. */
static const char KALVRX_ANCHOR = 0;

static inline const char *LibraryName(char *name, size_t capacity)
{
    Dl_info info;
    const char *file, *end;

    if (dladdr(&KALVRX_ANCHOR, &info) == 0 || info.dli_fname == 0)
        return "kalvrx";
    file = strrchr(info.dli_fname, '/');
    file = file != 0 ? file + 1 : info.dli_fname;
    end = strstr(file, ".so");
    if (strncmp(file, "lib", 3) != 0 || end == 0 ||
        (size_t)(end - file - 3) >= capacity || end == file + 3)
        return "kalvrx";
    memcpy(name, file + 3, (size_t)(end - file - 3));
    name[end - file - 3] = '\0';
    return name;
}

static inline char *AllocateResult(ULONG length)
{
    return (char *)RexxAllocateMemory(length);
}

#endif

#endif
