#include "save.h"

#include "../settings/settings.h"

static const char SAVE_USAGE[] =
    "Improper command syntax:\n"
    "Proper Entry: KALVSAVE\n"
    "Use  KALVSAVE > DESKTOP.CMD  to save the settings as KALVERON lines.\n";
static const char SAVED_LINE_FORMAT[] = "KALVERON %s %li\n";
static const char READ_FAILURE_FORMAT[] = "Error reading %s\n";
static const char WRITE_FAILURE[] = "Error writing the saved settings\n";

enum {
    EXIT_SAVED = 0,
    EXIT_NOT_SAVED = 1,
    EXIT_USAGE = 1
};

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
            fprintf(out, SAVED_LINE_FORMAT, row->displayName, (long)value);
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
