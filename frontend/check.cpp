/*
 * Turns a list of file names into one exit status, taking the files one at a time. Each file is
 * read whole into memory and passed to the checker, which hands its findings back through a
 * callback; the callback's context carries the output stream and the printable form of the name.
 * Files share nothing but the two streams and the highest status so far.
 */
#include "check.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "../settings/words.h"
#include "checker.h"

static const char CHECK_USAGE[] = "Proper Entry: KALVCHK file ...\n";
static const char FINDING_FORMAT[] = "%s:%lu: %s\n";
static const char UNREADABLE_FORMAT[] = "KALVCHK: %s: %s\n";

enum {
    EXIT_CLEAN = 0,
    EXIT_FOUND = 1,
    EXIT_UNREADABLE = 2,
    EXIT_USAGE = 2
};

/* Where the findings of one file go. */
struct Output {
    FILE *out;
    const char *file; /* as messages show it */
};

static void PrintFinding(void *context, unsigned long line,
                         const char *message)
{
    const Output *output = (const Output *)context;

    fprintf(output->out, FINDING_FORMAT, output->file, line, message);
}

/* The file's whole text into *text, which the caller frees, and its length
 * into *length; zero, with errno set, when it cannot be read. */
static int ReadWhole(FILE *file, char **text, size_t *length)
{
    size_t capacity = 4096;

    *length = 0;
    *text = (char *)malloc(capacity);
    while (*text != 0) {
        *length += fread(*text + *length, 1, capacity - *length, file);
        // A short read means end of file or an error, told apart after the loop. A file of exactly
        // 4096 bytes fills the buffer, so it grows to 8192 and a second read returns 0.
        if (*length < capacity)
            break;
        char *larger = capacity <= (size_t)-1 / 2
                           ? (char *)realloc(*text, capacity * 2)
                           : 0;
        if (larger == 0) {
            free(*text);
            *text = 0;
            errno = ENOMEM;
            break;
        }
        *text = larger;
        capacity *= 2;
    }
    if (*text != 0 && ferror(file)) {
        free(*text);
        *text = 0;
    }
    return *text != 0;
}

/* Checks one file; returns its exit status. */
static int CheckFile(const char *name, FILE *out, FILE *err)
{
    // The first call only measures the printable name; the second fills the buffer.
    const size_t shownLength = ShowNamePart(name, 0, 0, 0);
    char *shown = (char *)malloc(shownLength + 1);
    int status = EXIT_CLEAN;
    FILE *file;
    char *text;
    size_t length;

    if (shown == 0)
        return EXIT_UNREADABLE;
    ShowNamePart(name, 0, shownLength, shown);
    shown[shownLength] = '\0';
    // Cleared so that a failure that sets no errno gets the general wording, not a stale reason.
    errno = 0;
    file = fopen(name, "rb");
    if (file == 0 || !ReadWhole(file, &text, &length)) {
        // Saved before the flush, which may change errno.
        const int reason = errno;
        /* The findings so far first, also where both streams share one
         * file. */
        fflush(out);
        fprintf(err, UNREADABLE_FORMAT, shown,
                reason != 0 ? strerror(reason) : "cannot be read");
        status = EXIT_UNREADABLE;
    } else {
        Output output = {out, shown};
        if (CheckCommandFile(text, length, PrintFinding, &output) != 0)
            status = EXIT_FOUND;
        free(text);
    }
    if (file != 0)
        fclose(file);
    free(shown);
    return status;
}

int RunCheck(int argc, char *argv[], FILE *out, FILE *err)
{
    int status = EXIT_CLEAN;

    if (argc < 2) {
        fputs(CHECK_USAGE, err);
        return EXIT_USAGE;
    }
    for (int i = 1; i < argc; i++) {
        const int checked = CheckFile(argv[i], out, err);
        // The highest status wins: results 2, 0, 1 give 2.
        if (checked > status)
            status = checked;
    }
    return status;
}
