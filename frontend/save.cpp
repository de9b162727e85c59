#include "save.h"

#include <string.h>

#include "../settings/settings.h"
#include "../settings/words.h"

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

/* A saved line: its start, the display name, a blank, the value and the
 * line end, written with one fputs. */
static void PutSavedLine(const Setting *row, int32_t value, FILE *out)
{
    char line[sizeof SAVED_LINE_START + SETTING_NAME_MAX + 1 +
              VALUE_TEXT_SIZE + 1];
    size_t length = sizeof SAVED_LINE_START - 1;
    size_t nameLength = strlen(row->displayName);

    memcpy(line, SAVED_LINE_START, length);
    memcpy(&line[length], row->displayName, nameLength);
    length += nameLength;
    line[length++] = ' ';
    length += FormatValue(value, &line[length]);
    line[length++] = '\n';
    line[length] = '\0';
    fputs(line, out);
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
            PutSavedLine(row, value, out);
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
