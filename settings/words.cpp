#include "words.h"

void FoldKeyword(char *word)
{
    for (; *word != '\0'; word++)
        *word = FoldLetter(*word);
}

static int IsValueSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
}

static int IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int32_t ConvertValue(const char *word, size_t length)
{
    const char *end = word + length;
    uint32_t magnitude = 0;
    int negative = 0;

    while (word != end && IsValueSpace(*word))
        word++;
    if (word != end && (*word == '-' || *word == '+'))
        negative = *word++ == '-';
    for (; word != end && IsDigit(*word); word++)
        magnitude = magnitude * 10u + (uint32_t)(*word - '0');
    if (negative)
        magnitude = 0u - magnitude;

    /* Read the 32 bits as two's complement without an out-of-range cast. */
    if (magnitude <= 0x7FFFFFFFu)
        return (int32_t)magnitude;
    return -(int32_t)(0xFFFFFFFFu - magnitude) - 1;
}

/* A REXX number's blanks are blanks alone, unlike the command's white
 * space. */
static const char *SkipBlanks(const char *word, const char *end)
{
    while (word != end && *word == ' ')
        word++;
    return word;
}

static const char *SkipDigits(const char *word, const char *end)
{
    while (word != end && IsDigit(*word))
        word++;
    return word;
}

/* Counts and exponents are added on size_t, saturating: a string in memory
 * holds fewer digits than the largest size_t, so a saturated sum is only
 * ever compared with one that is far smaller, and the comparison stays
 * exact. */
static size_t SaturatedSum(size_t a, size_t b)
{
    return a > (size_t)-1 - b ? (size_t)-1 : a + b;
}

/* magnitude times ten plus digit, unless that would pass limit. */
static int AddDigit(uint32_t *magnitude, int digit, uint32_t limit)
{
    if (*magnitude > (limit - (uint32_t)digit) / 10u)
        return 0;
    *magnitude = *magnitude * 10u + (uint32_t)digit;
    return 1;
}

/* An exponent's sign and digits after its E, the digits' value saturating;
 * returns what follows them, or null when there is no digit. */
static const char *ReadExponent(const char *word, const char *end,
                                size_t *exponent, int *negative)
{
    const char *digits;

    if (word != end && (*word == '+' || *word == '-'))
        *negative = *word++ == '-';
    for (digits = word; word != end && IsDigit(*word); word++)
        *exponent = SaturatedSum(
            *exponent > (size_t)-1 / 10 ? (size_t)-1 : *exponent * 10,
            (size_t)(*word - '0'));
    return word != digits ? word : 0;
}

int ConvertWholeNumber(const char *word, size_t length, int32_t *value)
{
    const char *end = word + length;
    const char *mantissa, *mantissaEnd, *point = 0;
    const char *first = 0, *last = 0;
    int negative = 0, exponentNegative = 0;
    size_t exponent = 0, up, down, significant;
    uint32_t magnitude = 0, limit;

    word = SkipBlanks(word, end);
    if (word != end && (*word == '+' || *word == '-')) {
        negative = *word++ == '-';
        word = SkipBlanks(word, end);
    }
    mantissa = word;
    word = SkipDigits(word, end);
    if (word != end && *word == '.') {
        point = word;
        word = SkipDigits(word + 1, end);
    }
    mantissaEnd = word;
    if (mantissaEnd - mantissa == (point != 0 ? 1 : 0))
        return 0; /* no digit at all */
    if (word != end && (*word == 'E' || *word == 'e'))
        word = ReadExponent(word + 1, end, &exponent, &exponentNegative);
    if (word == 0 || SkipBlanks(word, end) != end)
        return 0;

    for (const char *digit = mantissa; digit != mantissaEnd; digit++)
        if (IsDigit(*digit) && *digit != '0') {
            if (first == 0)
                first = digit;
            last = digit;
        }
    if (first == 0) {
        *value = 0; /* zero whatever its exponent: 0E99, -0.000 */
        return 1;
    }

    /* The value is the significant digits first..last times ten to the
     * power up - down: the zeros after last and a non-negative exponent
     * raise it, the fraction digits up to last and a negative exponent
     * lower it. */
    up = exponentNegative ? 0 : exponent;
    down = exponentNegative ? exponent : 0;
    if (point == 0 || last < point)
        up = SaturatedSum(up, (size_t)((point != 0 ? point : mantissaEnd) -
                                       last - 1));
    else
        down = SaturatedSum(down, (size_t)(last - point));
    significant = (size_t)(last - first + 1);
    if (point != 0 && first < point && point < last)
        significant--;
    if (down > up)
        return 0; /* a fraction */
    if (significant > 10 || up - down > 10 - significant)
        return 0; /* more than ten digits: past 2^31 */

    limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    for (; first <= last; first++)
        if (first != point && !AddDigit(&magnitude, *first - '0', limit))
            return 0;
    for (size_t zeros = up - down; zeros > 0; zeros--)
        if (!AddDigit(&magnitude, 0, limit))
            return 0;
    if (!negative)
        *value = (int32_t)magnitude;
    else if (magnitude == 0x80000000u)
        *value = -(int32_t)0x7FFFFFFF - 1;
    else
        *value = -(int32_t)magnitude;
    return 1;
}

size_t FormatValue(int32_t value, char text[VALUE_TEXT_SIZE])
{
    char digits[10];
    size_t count = 0, length = 0;
    /* The magnitude on unsigned, so that -2^31 has one. */
    uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;

    do {
        digits[count++] = (char)('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0);
    if (value < 0)
        text[length++] = '-';
    while (count > 0)
        text[length++] = digits[--count];
    text[length] = '\0';
    return length;
}

/* Whether a message shows bytes 0x80 to 0x9F as controls.  A host's
 * terminal takes U+0080 to U+009F, and on many a lone byte of that range, as
 * C1 controls (0x9B is CSI); OS/2's code pages make those bytes letters, and
 * its consoles act on ESC alone. */
#if defined(__OS2__) || defined(__EMX__) || defined(KALVERON_OS2)
enum { C1_CONTROLS = 0 };
#else
enum { C1_CONTROLS = 1 };
#endif

/* The length of the valid UTF-8 sequence that starts at p, or 0. */
static size_t Utf8Length(const unsigned char *p)
{
    size_t length, i;

    if (p[0] < 0xC2 || p[0] > 0xF4)
        return 0;
    length = p[0] < 0xE0 ? 2 : p[0] < 0xF0 ? 3 : 4;
    for (i = 1; i < length; i++)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    /* No overlong form, no surrogate, nothing past U+10FFFF. */
    if ((p[0] == 0xE0 && p[1] < 0xA0) || (p[0] == 0xED && p[1] > 0x9F) ||
        (p[0] == 0xF0 && p[1] < 0x90) || (p[0] == 0xF4 && p[1] > 0x8F))
        return 0;
    return length;
}

/* The length of the UTF-8 character at p where C1 controls are quoted, or
 * 0, where every byte stands alone. */
static size_t CharacterLength(const unsigned char *p)
{
    return C1_CONTROLS ? Utf8Length(p) : 0;
}

/* How many bytes from p on make one character that a message shows as it
 * is (*control 0) or escaped (*control 1): a C0 control or DEL, a C1
 * control in UTF-8 (C2 80 to C2 9F), or a byte 0x80 to 0x9F that is no part
 * of valid UTF-8. */
static size_t NextCharacter(const unsigned char *p, int *control)
{
    const size_t length = CharacterLength(p);

    if (length > 0) {
        *control = p[0] == 0xC2 && p[1] <= 0x9F;
        return length;
    }
    *control = p[0] < 0x20 || p[0] == 0x7F ||
               (C1_CONTROLS && p[0] >= 0x80 && p[0] <= 0x9F);
    return 1;
}

/* Where ShowNamePart puts the bytes of the form: those from `from` on, up
 * to count of them.  A window that starts inside a character shows its
 * remaining bytes as '?', so that no cut lets a lone byte of 0x80 to 0x9F
 * through. */
struct ShownWindow {
    size_t at, from, count;
    char *out;
};

static void Put(ShownWindow *window, char c)
{
    if (window->at >= window->from && window->at - window->from < window->count)
        window->out[window->at - window->from] = c;
    window->at++;
}

/* A character's bytes, shown as they are. */
static void PutPlain(ShownWindow *window, const unsigned char *p, size_t length)
{
    const int cut = window->at < window->from &&
                    window->at + length > window->from;
    size_t i;

    for (i = 0; i < length; i++)
        Put(window, cut && window->at >= window->from ? '?' : (char)p[i]);
}

size_t ShowNamePart(const char *name, size_t from, size_t count, char *out)
{
    static const char LETTERS[] = "abtnvfr"; /* \a is 7 ... \r is 13 */
    const unsigned char *at = (const unsigned char *)name;
    ShownWindow window = {0, from, count, out};
    int quoted = 0, inQuotes = 0, inEscapes = 0, control;
    size_t length;

    for (const unsigned char *p = at; *p != '\0' && !quoted; p += length)
        length = NextCharacter(p, &quoted);
    if (!quoted) {
        for (; *at != '\0'; at += length) {
            length = NextCharacter(at, &control);
            PutPlain(&window, at, length);
        }
        return window.at;
    }
    /* Plain characters between single quotes, a quote itself as '\'', and
     * each run of control bytes as $'...' with C's escapes. */
    for (; *at != '\0'; at += length) {
        length = NextCharacter(at, &control);
        if (control != inEscapes || (!inQuotes && !inEscapes)) {
            if (inQuotes || inEscapes)
                Put(&window, '\'');
            inEscapes = control;
            inQuotes = !inEscapes;
            if (inEscapes)
                Put(&window, '$');
            Put(&window, '\'');
        }
        if (!inEscapes && *at == '\'') {
            Put(&window, '\'');
            Put(&window, '\\');
            Put(&window, '\'');
            Put(&window, '\'');
        } else if (!inEscapes) {
            PutPlain(&window, at, length);
        } else {
            for (size_t i = 0; i < length; i++) {
                const unsigned char c = at[i];
                Put(&window, '\\');
                if (c >= 7 && c <= 13) {
                    Put(&window, LETTERS[c - 7]);
                } else {
                    Put(&window, (char)('0' + (c >> 6)));
                    Put(&window, (char)('0' + ((c >> 3) & 7)));
                    Put(&window, (char)('0' + (c & 7)));
                }
            }
        }
    }
    Put(&window, '\'');
    return window.at;
}
