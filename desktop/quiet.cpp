// The voice of what links none of its own, the REXX package among them: it
// says nothing.  A program's own voice, an object of its own, comes before
// the library, so the linker never takes this one for it.
#include "voice.h"

namespace desktop {

void SayUnusable(const char *, bool) {}

} // namespace desktop
