/*
 * KALVSAVE's front end: the desktop's current settings as KALVERON command
 * lines that restore them, and every message that KALVSAVE prints.
 */
#ifndef KALVERON_SAVE_H
#define KALVERON_SAVE_H

#include <stdio.h>

/* Writes one line "KALVERON <display name> <value>" to out for each setting
 * that can be read, in table order, and a message to err for each that
 * cannot and for output that cannot be written.  With any argument it only
 * writes its usage message.  Returns the exit status: 0 when every line went
 * out, 1 otherwise. */
int RunSave(int argc, char *argv[], FILE *out, FILE *err);

#endif
