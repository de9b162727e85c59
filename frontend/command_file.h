/*
 * What differs for KALVCHK between OS/2 and other hosts: how it opens a
 * command file that it is named, and its usage line.
 */
#ifndef KALVERON_COMMAND_FILE_H
#define KALVERON_COMMAND_FILE_H

#include <stdio.h>

/* Opens name for reading in binary.  Returns the stream, or null: with
 * *refusal the reason when the file is of a kind that is not read, else
 * with *refusal null and errno set. */
FILE *OpenCommandFile(const char *name, const char **refusal);

/* The usage line, in the words of the system's own programs. */
extern const char CHECK_USAGE[];

#endif
