/*
 * KALVCHK's front end: the command files named on its command line, each
 * checked by the checker, and every message that KALVCHK prints.
 */
#ifndef KALVERON_CHECK_H
#define KALVERON_CHECK_H

#include <stdio.h>

/* Checks each file named by argv[1] on, in order: each finding goes to out
 * as "FILE:LINE: message", and a file that cannot be read is named on err
 * with the reason, the others still checked.  Without a file it writes its
 * usage line to err.  Returns the exit status: 0 when nothing was found, 1
 * when something was, 2 when a file could not be read or none was named. */
int RunCheck(int argc, char *argv[], FILE *out, FILE *err);

#endif
