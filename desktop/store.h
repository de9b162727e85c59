// Keeps the simulated desktop's state in its file.  Readers need no lock:
// every change is written to a temporary file in the same folder and renamed
// over the old one, so a reader sees the old file or the new one, never a
// torn one.  Writers take an exclusive lock on a lock file beside the state
// file, which no rename ever replaces, and read, change and write under it.
#ifndef KALVERON_DESKTOP_STORE_H
#define KALVERON_DESKTOP_STORE_H

#include <cstddef>

#include "state.h"

namespace desktop {

struct Error {
    char message[720]; // "<file>: <reason>"
};

constexpr std::size_t MAX_PATH = 400;

// The state file: $KALVERON_DESKTOP, else $XDG_STATE_HOME/kalveron/desktop,
// else $HOME/.local/state/kalveron/desktop.
bool StatePath(char *path, std::size_t capacity, Error *error);

// Reads the state; a missing file gives the defaults.
bool LoadState(State *state, Error *error);

// Reads the state under the lock and calls change on it; when change returns
// true the changed state is written.  A file that cannot be read or parsed is
// left exactly as it was.
bool UpdateState(bool (*change)(State *state, void *context), void *context,
                 Error *error);

template <class Change>
bool Update(Change &change, Error *error)
{
    return UpdateState(
        [](State *state, void *context) {
            return (*static_cast<Change *>(context))(state);
        },
        &change, error);
}

} // namespace desktop

#endif
