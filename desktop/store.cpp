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

Reach FindStateFolder(const char *path, bool makeFolders, Place *place,
                      Error *error)
{
    if (RUN_LASTS_THE_PROCESS) {
        RunHold hold;
        if (run.folder != nullptr && std::strcmp(run.path, path) == 0) {
            run.folder->LendTo(place);
            return Reach::THERE;
        }
    }
    const Reach found = place->Find(path, makeFolders, error);
    const std::size_t length = std::strlen(path);
    if (RUN_LASTS_THE_PROCESS && found == Reach::THERE &&
        length < sizeof run.path) {
        // The run takes the folder over, and lends it back.
        RunHold hold;
        if (run.folder == nullptr)
            run.folder = new (heldFolder) Place;
        place->HandOver(run.folder);
        std::memcpy(run.path, path, length + 1);
        run.known = false;
    }
    return found;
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
    if (run.lock < 0 || run.lockDevice != place.Held().st_dev ||
        run.lockFolder != place.Held().st_ino ||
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
    run.lockDevice = place.Held().st_dev;
    run.lockFolder = place.Held().st_ino;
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

} // namespace

bool ReadState(const char *path, Place *place, Opening what, State *state,
               Found *found, Error *error)
{
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    struct stat &st = found->st;
    int fd;
    switch (place->Open(what, nullptr, flags, path, &fd, &st, error)) {
    case Reach::FAILED:
        return false;
    case Reach::MISSING:
        // A link to nothing is no missing file: writing would not replace it.
        if (place->Linked()) {
            errno = ENOENT;
            return FailErrno(error, path, "symbolic link to nothing usable");
        }
        *state = DefaultState();
        return true;
    case Reach::THERE:
    case Reach::MADE:
        break;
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

// A run that lasts the process reads the file once and keeps what it read;
// any other call reads it as it is now, walked to afresh.
bool LoadState(const Environment &environment, State *state, Error *error)
{
    char path[MAX_PATH];
    Place place;
    Found found;
    if (!StatePath(environment, path, MAX_PATH, error))
        return false;
    if (RecallState(path, state))
        return true;
    switch (FindStateFolder(path, false, &place, error)) {
    case Reach::FAILED:
        return false;
    case Reach::MISSING:
        *state = DefaultState();
        break;
    case Reach::THERE:
    case Reach::MADE:
        if (!ReadState(path, &place, Opening::STATE, state, &found, error))
            return false;
        break;
    }
    KeepState(path, *state);
    return true;
}

} // namespace desktop
