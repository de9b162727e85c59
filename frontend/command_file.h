/*
 * How KALVCHK opens a command file that it is named: the one step that
 * differs between OS/2 and other hosts.
 */
#ifndef KALVERON_COMMAND_FILE_H
#define KALVERON_COMMAND_FILE_H

#include <stdio.h>

/* Opens name for reading in binary.  Returns the stream, or null: with
 * *refusal the reason when the file is of a kind that is not read, else
 * with *refusal null and errno set. */
FILE *OpenCommandFile(const char *name, const char **refusal);

#endif
