#include "command_file.h"

FILE *OpenCommandFile(const char *name, const char **refusal)
{
    *refusal = 0;
    return fopen(name, "rb");
}
