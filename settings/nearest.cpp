#include "settings.h"

#include <string.h>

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

/* Close is at most two edits, and no more than a third of the keyword, so
 * that a short word suggests nothing it merely resembles. */
const Setting *NearestSetting(const char *keyword)
{
    const size_t length = strlen(keyword);
    const Setting *nearest = 0;
    unsigned nearestDistance = CLOSE_DISTANCE + 1;

    if (length > WORD_MAX)
        return 0;
    for (unsigned i = 0; i < SETTING_COUNT; i++) {
        const char *candidate = SETTINGS[i].keyword;
        const size_t candidateLength = strlen(candidate);
        const unsigned distance =
            Distance(keyword, length, candidate, candidateLength);
        if (distance < nearestDistance && distance * 3 <= candidateLength) {
            nearest = &SETTINGS[i];
            nearestDistance = distance;
        }
    }
    return nearest;
}
