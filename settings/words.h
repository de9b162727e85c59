/*
 * The rules for the words of a setting, shared by every face of the
 * settings (the command, KALVSAVE, KALVCHK and the REXX package): keyword
 * folding, the command's value conversion, REXX's whole numbers, the
 * value's decimal form, and how a message shows a name.  Pure: no platform
 * call, no message.
 */
#ifndef KALVERON_WORDS_H
#define KALVERON_WORDS_H

#include <stddef.h>
#include <stdint.h>

/* The one letter case fold of keywords and names: A to Z to a to z, every
 * other byte as it is, whatever the locale. */
inline char FoldLetter(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

/* Folds each byte of word in place up to the terminator. */
void FoldKeyword(char *word);

/* The value word's first length bytes as a signed 32-bit number: leading
 * blanks, tabs, line feeds, vertical tabs, form feeds and carriage returns
 * skipped, one optional sign, then decimal digits up to the first non-digit,
 * wrapping modulo 2^32.  No digits give 0.  Reads no byte past length. */
int32_t ConvertValue(const char *word, size_t length);

/* Reads the first length bytes as a REXX number whose value is a whole
 * number from -2^31 to 2^31-1 into *value, exactly, and returns nonzero;
 * returns zero, leaving *value alone, for anything else: a fraction, a value
 * out of range, or bytes that are no REXX number.  A REXX number is blanks,
 * an optional sign and blanks, digits with or without one decimal point (at
 * least one digit), an optional exponent (E or e, an optional sign, digits),
 * then blanks.  Reads no byte past length, whatever it is. */
int ConvertWholeNumber(const char *word, size_t length, int32_t *value);

/* Room for the longest decimal form: a sign, ten digits and a terminator. */
enum { VALUE_TEXT_SIZE = 12 };

/* Writes value in signed decimal, terminated, into text and returns its
 * length.  Without printf, which costs more than a whole run. */
size_t FormatValue(int32_t value, char text[VALUE_TEXT_SIZE]);

/* A name as messages show it: as it is, or, when it holds control bytes
 * (below 0x20, and 0x7F; on hosts other than OS/2 also U+0080 to U+009F in
 * UTF-8, and bytes 0x80 to 0x9F that are no part of valid UTF-8), quoted as
 * a shell reads it back, 'a'$'\n''b', so that no name can forge a line or
 * reach a terminal.  Writes count bytes of that form from byte from on into
 * out (no terminator), and returns the length of the whole form; out may be
 * null when count is 0.  A part that starts inside a character shows that
 * character's bytes in it as '?'. */
size_t ShowNamePart(const char *name, size_t from, size_t count, char *out);

#endif
