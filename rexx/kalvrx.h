/*
 * KALVRX's five functions, declared with the interpreter's own type for an
 * external function, so that a definition with another linkage or another
 * parameter list cannot build.
 */
#ifndef KALVRX_H
#define KALVRX_H

#include "interpreter.h"

extern "C" {
RexxFunctionHandler KvLoadFuncs;
RexxFunctionHandler KvDropFuncs;
RexxFunctionHandler KvSet;
RexxFunctionHandler KvQuery;
RexxFunctionHandler KvSettings;
}

#endif
