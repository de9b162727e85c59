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
 * line end. */
enum {
    SAVED_LINE_MAX = sizeof SAVED_LINE_START - 1 + SETTING_NAME_MAX + 1 +
                     VALUE_TEXT_SIZE + 1
};

/* The saved lines not yet written: they are written together, with one
 * fputs, since each fputs costs a run more than making its line does.
 * The whole table fits; a longer one would only be written in parts. */
struct SavedLines {
    char text[512];
    size_t length;
};

/* Whether the lines were written: nothing else is written on out, so
 * this and the last flush see every write that fails. */
static bool WriteSavedLines(SavedLines *lines, FILE *out)
{
    if (lines->length == 0)
        return true;
    lines->text[lines->length] = '\0';
    lines->length = 0;
    return fputs(lines->text, out) != EOF;
}

static bool AddSavedLine(SavedLines *lines, const Setting *row,
                         int32_t value, FILE *out)
{
    bool written = true;
    if (lines->length + SAVED_LINE_MAX >= sizeof lines->text)
        written = WriteSavedLines(lines, out);

    char *line = &lines->text[lines->length];
    size_t length = sizeof SAVED_LINE_START - 1;
    size_t nameLength = strlen(row->displayName);

    memcpy(line, SAVED_LINE_START, length);
    memcpy(&line[length], row->displayName, nameLength);
    length += nameLength;
    line[length++] = ' ';
    length += FormatValue(value, &line[length]);
    line[length++] = '\n';
    lines->length += length;
    return written;
}

int RunSave(int argc, char *argv[], FILE *out, FILE *err)
{
    int status = EXIT_SAVED;
    SavedLines lines;
    bool written = true;

    (void)argv;
    /* Arguments are refused before the desktop is asked anything. */
    if (argc > 1) {
        fputs(SAVE_USAGE, err);
        return EXIT_USAGE;
    }
    /* Every setting is read before a line is written: a desktop that
     * answers nothing at all, every system value 0 and no key-state table,
     * as when there is no desktop to ask, gives no lines, since eleven
     * zeros would pass for a saved desktop. */
    int32_t values[SETTING_ROWS_MAX];
    bool read[SETTING_ROWS_MAX];
    bool answered = false;
    for (unsigned i = 0; i < SETTING_COUNT; i++) {
        read[i] = QuerySetting(&SETTINGS[i], &values[i]) != 0;
        answered |= read[i] && (SETTINGS[i].handler == HANDLER_NUMLOCK ||
                                values[i] != 0);
    }
    lines.length = 0;
    for (unsigned i = 0; i < SETTING_COUNT; i++) {
        const Setting *row = &SETTINGS[i];

        if (read[i] && answered) {
            written &= AddSavedLine(&lines, row, values[i], out);
            continue;
        }
        if (read[i])
            continue;
        /* The lines so far first, also where both streams share one file. */
        written &= WriteSavedLines(&lines, out);
        written &= fflush(out) == 0;
        fprintf(err, READ_FAILURE_FORMAT, row->keyword);
        status = EXIT_NOT_SAVED;
    }
    written &= WriteSavedLines(&lines, out);
    written &= fflush(out) == 0;
    /* A file that was cut short must not pass for a saved desktop. */
    if (!written) {
        fputs(WRITE_FAILURE, err);
        status = EXIT_NOT_SAVED;
    }
    return status;
}
