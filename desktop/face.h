// What a program brings to the simulated desktop that the REXX package does
// not: its voice when the desktop itself cannot be used (its file, folder,
// lock or path), and a run that lasts the process.  Each program links its
// own face, report.cpp built with its name; the package, and whatever else
// links none, takes package_face.cpp from the library.
#ifndef KALVERON_DESKTOP_FACE_H
#define KALVERON_DESKTOP_FACE_H

namespace desktop {

// Says why the desktop cannot be used, once; the package says nothing,
// since its functions only return their values.
void SayUnusable(const char *message, bool broken);

// Whether what a run has read and written lasts the process: a program's
// run is the process, one thread, and it walks its state path and reads the
// file once.
// In the package each call asks afresh, since a REXX host lives on while
// other processes change the desktop, its environment or its folders.
extern const bool RUN_LASTS_THE_PROCESS;

} // namespace desktop

#endif
