#include "save.h"

#include "../settings/settings.h"

static const char SAVE_USAGE[] =
    "Improper command syntax:\n"
    "Proper Entry: KALVSAVE\n"
    "Use  KALVSAVE > DESKTOP.CMD  to save the settings as KALVERON lines.\n";
static const char SAVED_LINE_START[] = "KALVERON ";
static const char READ_FAILURE_FORMAT[] = "Error reading %s\n";
static const char WRITE_FAILURE[] = "Error writing the saved settings\n";

enum {
    EXIT_SAVED = 0,
    EXIT_NOT_SAVED = 1,
    EXIT_USAGE = 1
};

/* A saved line's end: a blank, the value in signed decimal and the line
 * end, written without printf, which would cost more than the rest of a
 * run. */
static void PutValueAndLineEnd(int32_t value, FILE *out)
{
    char text[14]; /* blank, sign, ten digits, line end, terminator */
    char *start = &text[sizeof text - 2];
    /* The magnitude on unsigned, so that -2^31 has one. */
    uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;

    text[sizeof text - 2] = '\n';
    text[sizeof text - 1] = '\0';
    do {
        *--start = (char)('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0);
    if (value < 0)
        *--start = '-';
    *--start = ' ';
    fputs(start, out);
}

int RunSave(int argc, char *argv[], FILE *out, FILE *err)
{
    int status = EXIT_SAVED;

    (void)argv;
    /* Arguments are refused before the desktop is asked anything. */
    if (argc > 1) {
        fputs(SAVE_USAGE, err);
        return EXIT_USAGE;
    }
    for (unsigned i = 0; i < SETTING_COUNT; i++) {
        const Setting *row = &SETTINGS[i];
        int32_t value;

        if (QuerySetting(row, &value)) {
            fputs(SAVED_LINE_START, out);
            fputs(row->displayName, out);
            PutValueAndLineEnd(value, out);
            continue;
        }
        /* The lines so far first, also where both streams share one file. */
        fflush(out);
        fprintf(err, READ_FAILURE_FORMAT, row->keyword);
        status = EXIT_NOT_SAVED;
    }
    /* A file that was cut short must not pass for a saved desktop. */
    if (fflush(out) != 0 || ferror(out)) {
        fputs(WRITE_FAILURE, err);
        status = EXIT_NOT_SAVED;
    }
    return status;
}
