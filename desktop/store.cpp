#include "store.h"
#include "read.h"
#include "face.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
namespace desktop {

namespace {

// A real state file is about 1.5 KiB; anything far larger is not one.
constexpr std::size_t MAX_FILE = 64 * 1024;

// A file that is there but holds no state: only a reset replaces it.
bool FailBroken(Error *error, const char *path, const char *reason)
{
    Fail(error, path, reason);
    error->broken = true;
    return false;
}


// What this process's run has read: the last text read or written and its
// state, so that a file whose bytes are the same is not parsed again
// (comparing the bytes, not the file's identity, keeps it exact); and, where
// the run lasts the process (face.h), the state path's folder, walked to
// once and held, and the state as the run last read or wrote it there.
// Threads of one process (a REXX host's) share it, under its mutex.
struct RunMemory {
    char text[MAX_TEXT];
    std::size_t length = 0;
    State parsed;
    char path[MAX_PATH] = ""; // the state path whose folder is held
    Place *folder = nullptr;  // its folder, once walked
    bool known = false;       // whether state is what the file holds
    State state;
    int lock = -1;            // the lock file, open, beside the file at
    dev_t lockDevice = 0;     // lockName in the folder of this device
    ino_t lockFolder = 0;     // and inode
    char lockName[NAME_MAX + 1] = "";
};
RunMemory run;
// The held folder's place, made once and never destroyed: its handle goes
// with the process, and no destructor waits for the exit.
alignas(Place) unsigned char heldFolder[sizeof(Place)];
pthread_mutex_t runLock = PTHREAD_MUTEX_INITIALIZER;

// Holds the run's memory for as long as it lives: a waiting thread sleeps.
// A program's run is one thread (face.h); the package's host may call from
// several at once.
class RunHold {
public:
    RunHold()
    {
        if (!RUN_LASTS_THE_PROCESS)
            pthread_mutex_lock(&runLock);
    }
    ~RunHold()
    {
        if (!RUN_LASTS_THE_PROCESS)
            pthread_mutex_unlock(&runLock);
    }
    RunHold(const RunHold &) = delete;
    RunHold &operator=(const RunHold &) = delete;
};

} // namespace

void Remember(const char *text, std::size_t length, const State &state)
{
    if (length > sizeof run.text)
        return;
    RunHold hold;
    std::memcpy(run.text, text, length);
    run.length = length;
    run.parsed = state;
}

bool FindStateFolder(const char *path, bool makeFolders, Place *place,
                     Error *error)
{
    if (RUN_LASTS_THE_PROCESS) {
        RunHold hold;
        if (run.folder != nullptr && std::strcmp(run.path, path) == 0) {
            LendPlace(*run.folder, place);
            return true;
        }
    }
    if (!FindFolder(path, makeFolders, place, error))
        return false;
    const std::size_t length = std::strlen(path);
    if (RUN_LASTS_THE_PROCESS && !place->missing && length < sizeof run.path) {
        // The run takes the folder over, and lends it back.
        RunHold hold;
        if (run.folder == nullptr)
            run.folder = new (heldFolder) Place;
        LendPlace(*place, run.folder);
        run.folder->lent = false;
        place->lent = true;
        std::memcpy(run.path, path, length + 1);
        run.known = false;
    }
    return true;
}

bool RecallState(const char *path, State *state)
{
    if (!RUN_LASTS_THE_PROCESS)
        return false;
    RunHold hold;
    if (!run.known || std::strcmp(run.path, path) != 0)
        return false;
    *state = run.state;
    return true;
}

void KeepState(const char *path, const State &state)
{
    if (!RUN_LASTS_THE_PROCESS)
        return;
    RunHold hold;
    if (run.folder == nullptr || std::strcmp(run.path, path) != 0)
        return;
    run.state = state;
    run.known = true;
}

int RecallLock(const Place &place)
{
    if (!RUN_LASTS_THE_PROCESS)
        return -1;
    RunHold hold;
    if (run.lock < 0 || run.lockDevice != place.held.st_dev ||
        run.lockFolder != place.held.st_ino ||
        std::strcmp(run.lockName, place.Name()) != 0)
        return -1;
    return run.lock;
}

bool KeepLock(const Place &place, int lock)
{
    const std::size_t length = std::strlen(place.Name());
    if (!RUN_LASTS_THE_PROCESS || length >= sizeof run.lockName)
        return false;
    RunHold hold;
    if (run.lock >= 0)
        return false;
    run.lock = lock;
    run.lockDevice = place.held.st_dev;
    run.lockFolder = place.held.st_ino;
    std::memcpy(run.lockName, place.Name(), length + 1);
    return true;
}

void ForgetState()
{
    RunHold hold;
    run.known = false;
}

namespace {

bool Parse(const char *path, const char *text, std::size_t length,
           State *state, Error *error)
{
    {
        RunHold hold;
        if (length > 0 && length == run.length &&
            std::memcmp(text, run.text, length) == 0) {
            *state = run.parsed;
            return true;
        }
    }
    char why[200];
    if (!ParseState(text, length, state, why, sizeof why)) {
        char reason[260];
        std::snprintf(reason, sizeof reason, "not a state file: %s", why);
        return FailBroken(error, path, reason);
    }
    Remember(text, length, *state);
    return true;
}

// Opens the state file at place for reading, in a folder where another
// user may have put something: examined through a handle first, so that
// nothing of theirs, a FIFO or a device say, is ever opened.  -1 with
// place->missing set when it is taken for missing.
int OpenExposed(const char *path, Place *place, bool followName, int flags,
                struct stat *st, Error *error)
{
    int handle = OpenHandle(place, st, followName, path, error);
    if (handle < 0)
        return -1;
    int fd = -1;
    if (SecondName(*place, *st))
        place->missing = true;
    else if (CheckStateFile(path, *place, *st, error) &&
             (fd = Reopen(place->folder, place->Name(), handle, flags)) < 0)
        FailErrno(error, path, "cannot open");
    ::close(handle);
    return fd;
}

} // namespace

// CheckStateFile's refusal: of another user's file, FIFO or folder where
// they may have put it, naming them, or of anything but a regular file.
bool RefuseStateFile(const char *file, const Place &place,
                     const struct stat &st, Error *error)
{
    if (Trusted(st.st_uid, place.held))
        return FailWhatItIs(error, file, "not a regular file", nullptr, "",
                            st);
    return FailPlanted(error, place.path, nullptr, st, place.held);
}

bool SecondName(const Place &place, const struct stat &st)
{
    return S_ISREG(st.st_mode) && st.st_nlink != 1 && Exposed(place.held);
}

bool ReadState(const char *path, Place *place, bool followName, State *state,
               Found *found, Error *error)
{
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    struct stat &st = found->st;
    int fd = -1;
    while (fd < 0 && !place->missing) {
        if (Exposed(place->held)) {
            fd = OpenExposed(path, place, followName, flags, &st, error);
            if (fd < 0 && !place->missing)
                return false;
            continue;
        }
        // Nobody else may write this folder: the file is opened at once.
        fd = OpenName(*place, place->Name(), flags);
        if (fd >= 0) {
            const bool usable = ::fstat(fd, &st) == 0
                                    ? CheckStateFile(path, *place, st, error)
                                    : FailErrno(error, path, "cannot examine");
            if (!usable) {
                ::close(fd);
                return false;
            }
        } else if (errno == ELOOP && followName) {
            if (!FollowName(place, path, error))
                return false;
        } else if (errno == ENOENT) {
            place->missing = true;
        } else {
            return FailErrnoIn(error, path, "cannot open", place->held);
        }
    }
    if (place->missing) {
        // A link to nothing is no missing file: writing would not replace it.
        if (place->linked) {
            errno = ENOENT;
            return FailErrno(error, path, "symbolic link to nothing usable");
        }
        *state = DefaultState();
        return true;
    }
    found->exists = true;

    char text[MAX_FILE + 1];
    std::size_t length = 0;
    bool ok = true;
    while (length <= MAX_FILE) {
        ssize_t n = ::read(fd, text + length, sizeof text - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = FailErrno(error, path, "cannot read");
        if (n <= 0)
            break;
        length += std::size_t(n);
        // A state file is replaced whole, never written in place: once its
        // size is read, a second read would only find its end.
        if (length == std::size_t(st.st_size))
            break;
    }
    ::close(fd);
    if (!ok)
        return false;
    if (length > MAX_FILE)
        return FailBroken(error, path, "too large to be a state file");

    return Parse(path, text, length, state, error);
}

Environment ReadEnvironment()
{
    Environment found = {std::getenv("KALVERON_DESKTOP"),
                         std::getenv("KALVERON_TRACE"),
                         std::getenv("XDG_STATE_HOME"), std::getenv("HOME")};
    return found;
}

bool StatePath(const Environment &environment, char *path,
               std::size_t capacity, Error *error)
{
    static const char TOO_LONG[] = "path too long (the limit is 399 bytes)";
    static_assert(MAX_PATH == 400, "the limit that TOO_LONG gives");
    const char *named = environment.desktop;
    if (named && *named)
        return Join(path, capacity, named, "") ||
               Fail(error, "$KALVERON_DESKTOP", TOO_LONG);
    const char *xdg = environment.stateHome;
    if (xdg && *xdg == '/') // a relative XDG_STATE_HOME counts as unset
        return Join(path, capacity, xdg, "/kalveron/desktop") ||
               Fail(error, "$XDG_STATE_HOME", TOO_LONG);
    const char *home = environment.home;
    if (home && *home)
        return Join(path, capacity, home, "/.local/state/kalveron/desktop") ||
               Fail(error, "$HOME", TOO_LONG);
    return Fail(error, "$HOME", "not set, and no KALVERON_DESKTOP");
}

// Every query reads the file as it is now, walked to afresh.
bool LoadState(const Environment &environment, State *state, Error *error)
{
    char path[MAX_PATH];
    Place place;
    Found found;
    if (!StatePath(environment, path, MAX_PATH, error))
        return false;
    if (RecallState(path, state))
        return true;
    if (!FindStateFolder(path, false, &place, error) ||
        !ReadState(path, &place, true, state, &found, error))
        return false;
    KeepState(path, *state);
    return true;
}

} // namespace desktop
