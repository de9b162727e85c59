#include "settings.h"

#include <string.h>

#include "words.h"

/* Keywords are compared for a suggestion only as far as this: a word
 * longer than any keyword by more than the closest distance names none. */
enum {
    CLOSE_DISTANCE = 2,
    WORD_MAX = SETTING_NAME_MAX + CLOSE_DISTANCE
};

/* The edits that turn a into b: a byte put in, taken out or changed, or
 * two neighbours swapped (blinkrtae), each counting one. */
static unsigned Distance(const char *a, size_t n, const char *b, size_t m)
{
    unsigned d[WORD_MAX + 1][WORD_MAX + 1];

    for (size_t i = 0; i <= n; i++)
        d[i][0] = (unsigned)i;
    for (size_t j = 0; j <= m; j++)
        d[0][j] = (unsigned)j;
    for (size_t i = 1; i <= n; i++)
        for (size_t j = 1; j <= m; j++) {
            unsigned best = d[i - 1][j - 1] + (a[i - 1] != b[j - 1]);
            if (d[i - 1][j] + 1 < best)
                best = d[i - 1][j] + 1;
            if (d[i][j - 1] + 1 < best)
                best = d[i][j - 1] + 1;
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] &&
                a[i - 2] == b[j - 1] && d[i - 2][j - 2] + 1 < best)
                best = d[i - 2][j - 2] + 1;
            d[i][j] = best;
        }
    return d[n][m];
}

/* Close is at most two edits, and no more than a third of the name, so
 * that a short word suggests nothing it merely resembles. */
static unsigned CloseDistance(const char *word, size_t length, const char *name)
{
    const size_t nameLength = strlen(name);
    unsigned distance;

    if (nameLength > WORD_MAX)
        return CLOSE_DISTANCE + 1;
    distance = Distance(word, length, name, nameLength);
    return distance * 3 <= nameLength ? distance : CLOSE_DISTANCE + 1;
}

/* Whether word, of three letters or more, shortens keyword: its first
 * letter, and the rest of its letters in the keyword's order (blink,
 * menushow, warnfreq). */
static int Shortens(const char *word, size_t length, const char *keyword)
{
    if (length < 3 || length >= strlen(keyword) || *word != *keyword)
        return 0;
    for (; *word != '\0'; word++) {
        keyword = strchr(keyword, *word);
        if (keyword == 0)
            return 0;
        keyword++;
    }
    return 1;
}

/* The row whose keyword, or whose system value's own name (cursorrate for
 * BlinkRate), is closest; else the one row whose keyword the word
 * shortens. */
const Setting *NearestSetting(const char *keyword)
{
    const size_t length = strlen(keyword);
    const Setting *nearest = 0, *shortened = 0;
    unsigned nearestDistance = CLOSE_DISTANCE + 1, shortenings = 0;

    if (length > WORD_MAX)
        return 0;
    for (unsigned i = 0; i < SETTING_COUNT; i++) {
        const Setting *row = &SETTINGS[i];
        unsigned distance = CloseDistance(keyword, length, row->keyword);
        if (row->sysValueName != 0) {
            /* SV_CURSORRATE as a keyword would be written: cursorrate. */
            char name[WORD_MAX + 1];
            const size_t nameLength = strlen(row->sysValueName + 3);
            if (nameLength <= WORD_MAX) {
                memcpy(name, row->sysValueName + 3, nameLength + 1);
                FoldKeyword(name);
                const unsigned byName = CloseDistance(keyword, length, name);
                if (byName < distance)
                    distance = byName;
            }
        }
        if (distance < nearestDistance) {
            nearest = row;
            nearestDistance = distance;
        }
        if (Shortens(keyword, length, row->keyword)) {
            shortened = row;
            shortenings++;
        }
    }
    if (nearest == 0 && shortenings == 1)
        nearest = shortened;
    return nearest;
}
