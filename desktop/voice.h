// What a program says when the simulated desktop itself cannot be used (its
// file, folder, lock or path): each program links a voice of its own,
// report.cpp built with its name; the package, whose functions only return
// their values, takes the quiet one (quiet.cpp) from the library.
#ifndef KALVERON_DESKTOP_VOICE_H
#define KALVERON_DESKTOP_VOICE_H

namespace desktop {

void SayUnusable(const char *message, bool broken);

} // namespace desktop

#endif
