// What a change needs of the read: the read itself, the last text read
// or written, and what the run keeps between its calls.
#ifndef KALVERON_DESKTOP_READ_H
#define KALVERON_DESKTOP_READ_H

#include <cstddef>
#include <cstring>

#include <sys/stat.h>

#include "state.h"
#include "walk.h"

namespace desktop {

// What a read found at the state path: a file, with its owner and mode, or
// nothing.
struct Found {
    bool exists = false;
    struct stat st;
};

// Joins a and b into out; false when they do not fit.
inline bool Join(char *out, std::size_t capacity, const char *a,
                 const char *b)
{
    std::size_t n = std::strlen(a), m = std::strlen(b);
    if (n + m >= capacity)
        return false;
    std::memcpy(out, a, n);
    std::memcpy(out + n, b, m + 1);
    return true;
}

// Keeps text, which holds state, as the last text read or written.
void Remember(const char *text, std::size_t length, const State &state);

// The folder of the state file at path, as Place::Find walks to it, into
// place: where the run lasts the process (face.h), walked to once and held,
// and each caller given a place of its own that borrows it.
Reach FindStateFolder(const char *path, bool makeFolders, Place *place,
                      Error *error);

// The state at path as this run last read or wrote it, where the run lasts
// the process; false when it is to be read.
bool RecallState(const char *path, State *state);

// Keeps state as what the file at path holds, as this run read or wrote it.
void KeepState(const char *path, const State &state);

// Forgets it: the file is read again.
void ForgetState();

// The lock file of the state file at place, open, when this run has kept
// it; else -1.
int RecallLock(const Place &place);

// Keeps lock, the state file's at place, open for the rest of a run that
// lasts the process; false when it is not kept.
bool KeepLock(const Place &place, int lock);

// Reads and parses the file at place, opened as what (the state file, or
// the state file under the lock), named in messages as path; a file that is
// not there gives the defaults.  The open does not wait: a FIFO or a device
// is refused at once, as anything but a regular file is.
bool ReadState(const char *path, Place *place, Opening what, State *state,
               Found *found, Error *error);

} // namespace desktop

#endif
