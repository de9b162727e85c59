#include "command_file.h"

const char CHECK_USAGE[] = "Proper Entry: KALVCHK file ...\n";

FILE *OpenCommandFile(const char *name, const char **refusal)
{
    *refusal = 0;
    return fopen(name, "rb");
}
