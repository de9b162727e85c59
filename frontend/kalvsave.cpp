#include <stdio.h>

#include "save.h"

int main(int argc, char *argv[])
{
    int status = RunSave(argc, argv, stdout, stderr);

    fflush(stderr);
    return status;
}
