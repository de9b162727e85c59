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

/* The value in signed decimal, without printf, which would cost more than
 * the rest of a run. */
static void PutValue(int32_t value, FILE *out)
{
    char digits[10];
    unsigned count = 0;
    /* The magnitude on unsigned, so that -2^31 has one. */
    uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;

    if (value < 0)
        fputc('-', out);
    do {
        digits[count++] = (char)('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0);
    while (count > 0)
        fputc(digits[--count], out);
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
            fputc(' ', out);
            PutValue(value, out);
            fputc('\n', out);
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
