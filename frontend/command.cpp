#include "command.h"

#include <string.h>

#include "../settings/settings.h"
#include "../settings/words.h"

static const char BANNER[] = "KALVERON for OS/2  v.1.01\n\n";
static const char USAGE[] =
    "Improper command syntax:\n"
    "Proper Entry: KALVERON keyword value\n"
    "Use  KALVERON HELP  for help on valid keywords and values.\n";
static const char HELP_HEADING[] = "CURRENTLY SUPPORTED OPTIONS\n\n";
static const char FAILURE_FORMAT[] = "Error setting %s %li\n";

/* A help line is the display name left-aligned in a field of 17, padded
 * from these blanks, then the unit. */
static const char HELP_NAME_FIELD[] = "                 ";

enum {
    EXIT_APPLIED = 0,
    EXIT_NOT_APPLIED = 1,
    EXIT_USAGE = 1
};

static void PrintHelp(FILE *out)
{
    fputs(HELP_HEADING, out);
    for (unsigned i = 0; i < SETTING_COUNT; i++) {
        const Setting *row = &SETTINGS[i];
        size_t length = strlen(row->displayName);

        fputs(row->displayName, out);
        if (length < sizeof HELP_NAME_FIELD - 1)
            fputs(&HELP_NAME_FIELD[length], out);
        fputs(row->unit, out);
        fputc('\n', out);
    }
}

int RunCommand(int argc, char *argv[], FILE *out, FILE *err)
{
    if (argc == 1) {
        fputs(BANNER, out);
        fflush(out);
        fputs(USAGE, err);
        return EXIT_USAGE;
    }
    if (argc == 3) {
        int32_t value;

        fputs(BANNER, out);
        FoldKeyword(argv[1]);
        value = ConvertValue(argv[2], strlen(argv[2]));
        if (ApplySetting(argv[1], value) != 0)
            return EXIT_APPLIED;
        /* The banner first, also where both streams share one file. */
        fflush(out);
        fprintf(err, FAILURE_FORMAT, argv[1], (long)value);
        return EXIT_NOT_APPLIED;
    }
    fputs(BANNER, err);
    /* An empty argument vector has no first word to look at. */
    if (argc >= 2)
        FoldKeyword(argv[1]);
    if (argc >= 2 && strcmp(argv[1], "help") == 0)
        PrintHelp(out);
    else
        fputs(USAGE, err);
    return EXIT_USAGE;
}
