// The face of kalveron and kalvsave on hosts other than OS/2 (face.h): a run
// that lasts the process, and, when the simulated desktop itself cannot be
// used, the reason, as kalveron-desktop words it, in one line on standard
// error before the program's own lines go on as they always do.  Each
// program is built with its own name.
#include <cstdio>

#include "store.h"
#include "face.h"

const bool desktop::RUN_LASTS_THE_PROCESS = true;

void desktop::SayUnusable(const char *message, bool broken)
{
    static bool said = false;
    if (said)
        return;
    said = true;
    // After what the program has written so far, also where both streams
    // share one file.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s%s\n", KALVERON_PROGRAM_NAME, message,
                 broken ? desktop::RESET_MENDS_IT : "");
}
