/*
 * The rules for the words of a setting, shared by every face of the
 * settings (the command, KALVSAVE and the REXX package): keyword folding,
 * value conversion and the value's decimal form.  Pure: no platform call,
 * no message.
 */
#ifndef KALVERON_WORDS_H
#define KALVERON_WORDS_H

#include <stddef.h>
#include <stdint.h>

/* Folds A to Z to a to z in place up to the terminator; every other byte
 * stays as it is. */
void FoldKeyword(char *word);

/* The value word's first length bytes as a signed 32-bit number: leading
 * blanks, tabs, line feeds, vertical tabs, form feeds and carriage returns
 * skipped, one optional sign, then decimal digits up to the first non-digit,
 * wrapping modulo 2^32.  No digits give 0.  Reads no byte past length. */
int32_t ConvertValue(const char *word, size_t length);

/* Room for the longest decimal form: a sign, ten digits and a terminator. */
enum { VALUE_TEXT_SIZE = 12 };

/* Writes value in signed decimal, terminated, into text and returns its
 * length.  Without printf, which costs more than a whole run. */
size_t FormatValue(int32_t value, char text[VALUE_TEXT_SIZE]);

#endif
