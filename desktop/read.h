// What a change needs of the read: the read itself, the last text read
// or written, and the rules for what stands at the state file's name.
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

// The folder of the state file at path, as FindFolder walks to it, into
// place: where the run lasts the process (face.h), walked to once and held,
// and each caller given a handle of its own on it.
bool FindStateFolder(const char *path, bool makeFolders, Place *place,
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

// Whether what lies at the state file's name, st, may be taken for the
// caller's state file: where another user may have put it (see Exposed),
// only a file of the caller's or root's; and a regular file.  file names
// it in the messages.  Inline, as every read asks it.
bool RefuseStateFile(const char *file, const Place &place,
                     const struct stat &st, Error *error);
inline bool CheckStateFile(const char *file, const Place &place,
                           const struct stat &st, Error *error)
{
    return (S_ISREG(st.st_mode) && Trusted(st.st_uid, place.held)) ||
           RefuseStateFile(file, place, st, error);
}

// Where another user may have put a file, one with a second name may be
// their link to anyone's file, root's own included: it is not read, but
// taken for a missing one, which a change replaces with a new file.
bool SecondName(const Place &place, const struct stat &st);

// Reads and parses the file at place, named in messages as path; a file
// that is not there gives the defaults.  The open follows no link and does
// not wait: a link at the name is followed here, by the walk's rules, when
// followName allows, and a FIFO or a device is refused at once, as anything
// but a regular file is.
bool ReadState(const char *path, Place *place, bool followName, State *state,
               Found *found, Error *error);

} // namespace desktop

#endif
