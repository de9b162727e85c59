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
 * with blanks, then the unit and the line end. */
enum { HELP_NAME_FIELD = 17 };
/* Every name fits the field, so a line has room for the longest unit. */
typedef char help_field_check[(int)HELP_NAME_FIELD > (int)SETTING_NAME_MAX ? 1 : -1];

enum {
    EXIT_APPLIED = 0,
    EXIT_NOT_APPLIED = 1,
    EXIT_USAGE = 1
};

/* Each help line is written with one fputs. */
static void PrintHelp(FILE *out)
{
    fputs(HELP_HEADING, out);
    for (unsigned i = 0; i < SETTING_COUNT; i++) {
        const Setting *row = &SETTINGS[i];
        char line[HELP_NAME_FIELD + SETTING_UNIT_MAX + 2];
        size_t length = strlen(row->displayName);
        size_t unitLength = strlen(row->unit);

        memcpy(line, row->displayName, length);
        for (; length < HELP_NAME_FIELD; length++)
            line[length] = ' ';
        memcpy(&line[length], row->unit, unitLength);
        length += unitLength;
        line[length++] = '\n';
        line[length] = '\0';
        fputs(line, out);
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
