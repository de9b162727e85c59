#include "words.h"

void FoldKeyword(char *word)
{
    for (; *word != '\0'; word++)
        if (*word >= 'A' && *word <= 'Z')
            *word = (char)(*word - 'A' + 'a');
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
