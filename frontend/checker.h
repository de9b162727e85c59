/*
 * KALVCHK's checker: finds the KALVERON lines of a command file that would
 * not do what they say, by the command's own rules (the setting table, the
 * keyword folding and the value conversion of the core).  Pure: it reads
 * bytes and hands each finding to its caller; it opens nothing.
 */
#ifndef KALVERON_CHECKER_H
#define KALVERON_CHECKER_H

#include <stddef.h>

/* Takes one finding: line counts from 1, message is the text that follows
 * "FILE:LINE: ", without a line end.  Findings come in line order. */
typedef void (*FindingSink)(void *context, unsigned long line,
                            const char *message);

/* Checks a whole command file of length bytes, any bytes: a REXX file when
 * it begins with a slash and a star, as OS/2 tells one, else a CMD file.
 * A line ends with LF; a CR before it, and a Ctrl-Z that ends the file,
 * belong to the line end.  Returns the number of findings. */
unsigned long CheckCommandFile(const char *text, size_t length,
                               FindingSink sink, void *context);

/* Checks one command as CMD reads it, a CMD file's line or the text of a
 * REXX file's command, as line number line.  Returns the number of
 * findings. */
unsigned long CheckCommandLine(const char *text, size_t length,
                               unsigned long line, FindingSink sink,
                               void *context);

#endif
