#include <stdio.h>

#include "command.h"

int main(int argc, char *argv[])
{
    int status = RunCommand(argc, argv, stdout, stderr);

    /* Write errors are ignored, but nothing written may be lost. */
    fflush(stdout);
    fflush(stderr);
    return status;
}
