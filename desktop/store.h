// Keeps the simulated desktop's state in its file.  Readers need no lock:
// every change is written to a temporary file in the same folder and renamed
// over the old one, so a reader sees the old file or the new one, never a
// torn one.  Writers take an exclusive lock on a lock file beside the state
// file, which no rename ever replaces, and read, change and write under it.
#ifndef KALVERON_DESKTOP_STORE_H
#define KALVERON_DESKTOP_STORE_H

#include <cstddef>

#include "state.h"
#include "walk.h"

namespace desktop {

constexpr std::size_t MAX_PATH = 400;

// What the message about a file that holds no state ends with.
constexpr char RESET_MENDS_IT[] = " (kalveron-desktop reset mends it)";

// The variables that the desktop reads, looked up afresh for every call,
// since a long-lived process may change them.
struct Environment {
    const char *desktop;      // $KALVERON_DESKTOP, or null
    const char *trace;        // $KALVERON_TRACE, or null
    const char *stateHome;    // $XDG_STATE_HOME, or null
    const char *home;         // $HOME, or null
};
Environment ReadEnvironment();

// The state file: $KALVERON_DESKTOP, else $XDG_STATE_HOME/kalveron/desktop,
// else $HOME/.local/state/kalveron/desktop.
bool StatePath(const Environment &environment, char *path,
               std::size_t capacity, Error *error);

// Reads the state as the file holds it now; a missing file gives the
// defaults.
bool LoadState(const Environment &environment, State *state, Error *error);

// Reads the state under the lock and calls change on it; when change returns
// true the changed state is written, keeping the file's owner, group and
// mode.  A file that cannot be read or parsed, or that the caller may not
// write, is left exactly as it was.
bool UpdateState(const Environment &environment,
                 bool (*change)(State *state, void *context), void *context,
                 Error *error);

// Writes the defaults under the lock, over a file that holds no state too
// (empty, garbled or too large); fails as UpdateState does on any other.
bool ResetState(const Environment &environment, Error *error);

template <class Change>
bool Update(const Environment &environment, Change &change, Error *error)
{
    return UpdateState(
        environment,
        [](State *state, void *context) {
            return (*static_cast<Change *>(context))(state);
        },
        &change, error);
}

// The same for a caller that makes one call: from the environment as it is.
inline bool StatePath(char *path, std::size_t capacity, Error *error)
{
    return StatePath(ReadEnvironment(), path, capacity, error);
}
inline bool LoadState(State *state, Error *error)
{
    return LoadState(ReadEnvironment(), state, error);
}
template <class Change>
bool Update(Change &change, Error *error)
{
    return Update(ReadEnvironment(), change, error);
}
inline bool ResetState(Error *error)
{
    return ResetState(ReadEnvironment(), error);
}

} // namespace desktop

#endif
