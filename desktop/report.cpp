// What kalveron and kalvsave say on hosts other than OS/2 when the
// simulated desktop itself cannot be used: the reason, as kalveron-desktop
// words it, in one line on standard error before the program's own lines
// go on as they always do.  Each program is built with its own name.
#include <cstdio>

#include "store.h"
#include "voice.h"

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
