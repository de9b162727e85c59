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

/* How a REXX file stands at a point: the comment depth (comments nest),
 * the quote of a string that is open, a slash or star that may start a
 * pair with the next byte, the last byte outside comments and blanks, and
 * whether the clause of the line before goes on, with a comma, on this
 * one. */
struct RexxState {
    unsigned long depth;
    char quote, held, last;
    int continued;
};

/* The bytes of one line that are kept for its check.  A longer line is
 * checked on these; the rest of it is only followed, for the comments and
 * strings of a REXX file. */
enum { CHECKED_LINE_MAX = 1 << 20 };

/* The check of one command file, fed in pieces of any size, so that what
 * it holds is bounded whatever the file: a REXX file when it begins with a
 * slash and a star, as OS/2 tells one, else a CMD file.  A line ends with
 * LF; a CR before it, and a Ctrl-Z that ends the file, belong to the line
 * end. */
struct FileCheck {
    FindingSink sink;
    void *context;
    int kind; /* not yet known, CMD or REXX */
    RexxState rexx;
    unsigned long line, findings;
    char *kept; /* CHECKED_LINE_MAX bytes */
    size_t keptLength;
    int cut; /* the line is longer than what is kept */
};

/* Starts a check; zero when its room cannot be had. */
int BeginFileCheck(FileCheck *check, FindingSink sink, void *context);

/* Checks the next length bytes of the file. */
void CheckPiece(FileCheck *check, const char *text, size_t length);

/* Checks the file's last line, releases the check's room and returns the
 * number of findings. */
unsigned long EndFileCheck(FileCheck *check);

/* Checks a whole command file of length bytes, any bytes, as a FileCheck
 * does.  Returns the number of findings. */
unsigned long CheckCommandFile(const char *text, size_t length,
                               FindingSink sink, void *context);

/* Checks one command as CMD reads it, a CMD file's line or the text of a
 * REXX file's command, as line number line.  Returns the number of
 * findings. */
unsigned long CheckCommandLine(const char *text, size_t length,
                               unsigned long line, FindingSink sink,
                               void *context);

#endif
