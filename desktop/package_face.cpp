// The face of what links none of its own, the REXX package among them: it
// says nothing, and every call is a run of its own.  A program's own face,
// an object of its own, comes before the library, so the linker never takes
// this one for it.
#include "face.h"

namespace desktop {

void SayUnusable(const char *, bool) {}

const bool RUN_LASTS_THE_PROCESS = false;

} // namespace desktop
