#include <stdio.h>

#include "check.h"

int main(int argc, char *argv[])
{
    int status = RunCheck(argc, argv, stdout, stderr);

    fflush(stdout);
    return status;
}
