#include "check.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "../settings/words.h"
#include "checker.h"
#include "command_file.h"

/* The build gives the version as one bare word (1.01), which every
 * compiler's command line passes on as it is; a quoted one would lose its
 * quotes on the way through some makes. */
#define KALVERON_TEXT(word) #word
#define KALVERON_TEXT_OF(word) KALVERON_TEXT(word)
static const char CHECK_VERSION[] =
    "KALVCHK v." KALVERON_TEXT_OF(KALVERON_VERSION) "\n";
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

/* Where the file is read into: a piece at a time. */
enum { PIECE_SIZE = 64 * 1024 };

/* Checks the file open at file into output; zero, with errno set, when it
 * cannot be read to its end. */
static int CheckOpenFile(FILE *file, Output *output, unsigned long *findings)
{
    char *piece = (char *)malloc(PIECE_SIZE);
    FileCheck check;
    size_t length;

    if (piece == 0 || !BeginFileCheck(&check, PrintFinding, output)) {
        free(piece);
        errno = ENOMEM;
        return 0;
    }
    while ((length = fread(piece, 1, PIECE_SIZE, file)) > 0)
        CheckPiece(&check, piece, length);
    *findings = EndFileCheck(&check);
    free(piece);
    return !ferror(file);
}

/* Checks one file, or standard input for "-"; returns its exit status. */
static int CheckFile(const char *name, FILE *out, FILE *err)
{
    const size_t shownLength = ShowNamePart(name, 0, 0, 0);
    char *shown = (char *)malloc(shownLength + 1);
    const bool standardInput = strcmp(name, "-") == 0;
    const char *refusal = 0;
    unsigned long findings = 0;
    int status = EXIT_CLEAN;
    FILE *file;

    if (shown == 0)
        return EXIT_UNREADABLE;
    ShowNamePart(name, 0, shownLength, shown);
    shown[shownLength] = '\0';
    Output output = {out, shown};
    errno = 0;
    file = standardInput ? stdin : OpenCommandFile(name, &refusal);
    if (file == 0 || !CheckOpenFile(file, &output, &findings)) {
        const int reason = errno;
        /* The findings so far first, also where both streams share one
         * file. */
        fflush(out);
        fprintf(err, UNREADABLE_FORMAT, shown,
                refusal != 0  ? refusal
                : reason != 0 ? strerror(reason)
                              : "cannot be read");
        status = EXIT_UNREADABLE;
    } else if (findings != 0) {
        status = EXIT_FOUND;
    }
    if (file != 0 && !standardInput)
        fclose(file);
    free(shown);
    return status;
}

/* Options come before the files, as the host's own tools take them: the
 * usage and the version on standard output with status 0, and -- before a
 * file whose name starts with -.  Any other word that starts with - and is
 * not - itself is an unknown option. */
int RunCheck(int argc, char *argv[], FILE *out, FILE *err)
{
    int status = EXIT_CLEAN;
    int first = 1;

    for (; first < argc && argv[first][0] == '-' && argv[first][1] != '\0';
         first++) {
        const char *option = argv[first];
        if (strcmp(option, "--") == 0) {
            first++;
            break;
        }
        if (strcmp(option, "--help") == 0 || strcmp(option, "-h") == 0) {
            fputs(CHECK_USAGE, out);
            return EXIT_CLEAN;
        }
        if (strcmp(option, "--version") == 0) {
            fputs(CHECK_VERSION, out);
            return EXIT_CLEAN;
        }
        fprintf(err, UNREADABLE_FORMAT, option, "unknown option");
        fputs(CHECK_USAGE, err);
        return EXIT_USAGE;
    }
    if (first >= argc) {
        fputs(CHECK_USAGE, err);
        return EXIT_USAGE;
    }
    for (int i = first; i < argc; i++) {
        const int checked = CheckFile(argv[i], out, err);
        if (checked > status)
            status = checked;
    }
    return status;
}
