/*
 * The command line front end: dispatch on the argument count and every
 * message the command prints.  Its words follow the rules of
 * settings/words.h.
 */
#ifndef KALVERON_COMMAND_H
#define KALVERON_COMMAND_H

#include <stdio.h>

/* Handles one command line, writing to out and err, and returns the exit
 * status.  Folds argv[1] in place. */
int RunCommand(int argc, char *argv[], FILE *out, FILE *err);

#endif
