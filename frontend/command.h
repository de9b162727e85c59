/*
 * The command line front end: dispatch on the argument count, keyword
 * folding, value conversion and every message the command prints.
 */
#ifndef KALVERON_COMMAND_H
#define KALVERON_COMMAND_H

#include <stdint.h>
#include <stdio.h>

/* Folds A to Z to a to z in place; every other byte stays as it is. */
void FoldKeyword(char *word);

/* The value word as a signed 32-bit number: leading blanks, tabs, line
 * feeds, vertical tabs, form feeds and carriage returns skipped, one
 * optional sign, then decimal digits up to the first non-digit, wrapping
 * modulo 2^32.  No digits give 0. */
int32_t ConvertValue(const char *word);

/* Handles one command line, writing to out and err, and returns the exit
 * status.  Folds argv[1] in place. */
int RunCommand(int argc, char *argv[], FILE *out, FILE *err);

#endif
