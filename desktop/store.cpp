#include "store.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace desktop {

namespace {

// A real state file is about 1.5 KiB; anything far larger is not one.
constexpr std::size_t MAX_FILE = 64 * 1024;

bool Fail(Error *error, const char *path, const char *reason)
{
    std::snprintf(error->message, sizeof error->message, "%s: %s", path,
                  reason);
    error->broken = false;
    return false;
}

// A file that is there but holds no state: only a reset replaces it.
bool FailBroken(Error *error, const char *path, const char *reason)
{
    Fail(error, path, reason);
    error->broken = true;
    return false;
}

bool FailErrno(Error *error, const char *path, const char *doing)
{
    char reason[200];
    std::snprintf(reason, sizeof reason, "%s: %s", doing,
                  std::strerror(errno));
    return Fail(error, path, reason);
}

bool Join(char *out, std::size_t capacity, const char *a, const char *b)
{
    std::size_t n = std::strlen(a), m = std::strlen(b);
    if (n + m >= capacity)
        return false;
    std::memcpy(out, a, n);
    std::memcpy(out + n, b, m + 1);
    return true;
}

// The state file's own path: a link to an existing file is followed, so that
// the rename replaces the file and not the link.
bool ResolvedStatePath(const Environment &environment, char *path,
                       Error *error)
{
    struct stat st;

    if (!StatePath(environment, path, MAX_PATH, error))
        return false;
    if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode))
        return true;
    char target[PATH_MAX];
    if (!realpath(path, target))
        return FailErrno(error, path, "symbolic link to nothing usable");
    if (!Join(path, MAX_PATH, target, ""))
        return Fail(error, path, "link target path too long");
    return true;
}

// Creates the folders above path that are missing, each private.
bool MakeParents(const char *path, Error *error)
{
    char folder[MAX_PATH];
    Join(folder, sizeof folder, path, ""); // path is no longer than MAX_PATH
    for (char *p = folder + 1; *p != '\0'; p++) {
        if (*p != '/')
            continue;
        *p = '\0';
        if (mkdir(folder, 0700) != 0 && errno != EEXIST)
            return FailErrno(error, path, "cannot create its folder");
        *p = '/';
    }
    return true;
}

// The last text this process read or wrote, and its state.  A run makes up
// to six calls in a row; a file whose bytes are the same need not be parsed
// again.  Comparing the bytes, not the file's identity, keeps it exact.
// Threads of one process (a REXX host's) share it, under its lock.
struct Parsed {
    char text[MAX_TEXT];
    std::size_t length = 0;
    State state;
};
Parsed lastParsed;
// A spin lock on one atomic flag: it is held for a copy of a few KiB, and
// costs a run nothing, where a mutex costs it two more library symbols to
// bind and std::mutex its exceptions as well.
std::atomic_flag lastParsedBusy = ATOMIC_FLAG_INIT;

// Holds the cache for as long as it lives.
class ParsedHold {
public:
    ParsedHold()
    {
        while (lastParsedBusy.test_and_set(std::memory_order_acquire))
            ;
    }
    ~ParsedHold() { lastParsedBusy.clear(std::memory_order_release); }
    ParsedHold(const ParsedHold &) = delete;
    ParsedHold &operator=(const ParsedHold &) = delete;
};

void Remember(const char *text, std::size_t length, const State &state)
{
    if (length > sizeof lastParsed.text)
        return;
    ParsedHold hold;
    std::memcpy(lastParsed.text, text, length);
    lastParsed.length = length;
    lastParsed.state = state;
}

bool Parse(const char *path, const char *text, std::size_t length,
           State *state, Error *error)
{
    {
        ParsedHold hold;
        if (length > 0 && length == lastParsed.length &&
            std::memcmp(text, lastParsed.text, length) == 0) {
            *state = lastParsed.state;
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

// What a read found at the state path: a file, with its owner and mode, or
// nothing.
struct Found {
    bool exists = false;
    struct stat st;
};

// Reads and parses path; a file that is not there gives the defaults.  The
// open does not wait: a FIFO or a device there is refused at once, as
// anything but a regular file is.
bool ReadState(const char *path, State *state, Found *found, Error *error)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        struct stat link;
        if (errno != ENOENT)
            return FailErrno(error, path, "cannot open");
        // A link to nothing is no missing file: writing would not replace it.
        if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
            errno = ENOENT;
            return FailErrno(error, path, "symbolic link to nothing usable");
        }
        *state = DefaultState();
        return true;
    }

    struct stat &st = found->st;
    char text[MAX_FILE + 1];
    std::size_t length = 0;
    bool ok = true;
    if (fstat(fd, &st) != 0)
        ok = FailErrno(error, path, "cannot examine");
    else if (!S_ISREG(st.st_mode))
        ok = Fail(error, path, "not a regular file");
    found->exists = ok;
    while (ok && length <= MAX_FILE) {
        ssize_t n = read(fd, text + length, sizeof text - length);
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
    close(fd);
    if (!ok)
        return false;
    if (length > MAX_FILE)
        return FailBroken(error, path, "too large to be a state file");

    return Parse(path, text, length, state, error);
}

bool WriteAll(int fd, const char *text, std::size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text += n;
        length -= std::size_t(n);
    }
    return true;
}

// The new file gets the old one's owner, group and mode; a new file stays
// the writer's and private.
bool KeepOwnerAndMode(int fd, const Found &old)
{
    struct stat now;
    if (!old.exists)
        return true;
    if (fstat(fd, &now) != 0)
        return false;
    if ((now.st_uid != old.st.st_uid || now.st_gid != old.st.st_gid) &&
        fchown(fd, old.st.st_uid, old.st.st_gid) != 0)
        return false;
    return fchmod(fd, old.st.st_mode & 07777) == 0;
}

// Called under the lock, so one temporary name serves every writer; one
// that a killed writer left behind, whoever's, is removed first.  A file
// that its caller may not open for writing is not replaced either.
bool WriteState(const char *path, const State &state, const Found &old,
                Error *error)
{
    char temporary[MAX_PATH + 8];
    char text[MAX_TEXT];
    std::size_t length = FormatState(state, text);

    if (!Join(temporary, sizeof temporary, path, ".new"))
        return Fail(error, path, "path too long");
    if (old.exists) {
        int probe = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (probe < 0)
            return FailErrno(error, path, "cannot write");
        close(probe);
    }
    unlink(temporary);
    int fd = open(temporary,
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return FailErrno(error, temporary, "cannot create");
    if (!KeepOwnerAndMode(fd, old)) {
        int savedErrno = errno;
        close(fd);
        unlink(temporary);
        errno = savedErrno;
        return FailErrno(error, path, "cannot keep its owner and mode");
    }
    bool written = WriteAll(fd, text, length);
    int savedErrno = errno;
    if (close(fd) != 0 && written) {
        written = false;
        savedErrno = errno;
    }
    if (written && rename(temporary, path) == 0) {
        Remember(text, length, state);
        return true;
    }
    if (written)
        savedErrno = errno;
    unlink(temporary);
    errno = savedErrno;
    return FailErrno(error, path, written ? "cannot replace" : "cannot write");
}

} // namespace

Environment ReadEnvironment()
{
    static const char PREFIX[] = "KALVERON_";
    Environment found = {nullptr, nullptr};

    // As getenv answers: the first entry of a name counts.
    for (char **entry = environ; entry && *entry; entry++) {
        const char *name = *entry;
        if (name[0] != 'K' || std::strncmp(name, PREFIX, sizeof PREFIX - 1))
            continue;
        name += sizeof PREFIX - 1;
        if (!found.desktop && std::strncmp(name, "DESKTOP=", 8) == 0)
            found.desktop = name + 8;
        else if (!found.trace && std::strncmp(name, "TRACE=", 6) == 0)
            found.trace = name + 6;
    }
    return found;
}

bool StatePath(const Environment &environment, char *path,
               std::size_t capacity, Error *error)
{
    const char *named = environment.desktop;
    if (named && *named)
        return Join(path, capacity, named, "") ||
               Fail(error, "$KALVERON_DESKTOP", "path too long");
    const char *xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && *xdg == '/') // a relative XDG_STATE_HOME counts as unset
        return Join(path, capacity, xdg, "/kalveron/desktop") ||
               Fail(error, "$XDG_STATE_HOME", "path too long");
    const char *home = std::getenv("HOME");
    if (home && *home)
        return Join(path, capacity, home, "/.local/state/kalveron/desktop") ||
               Fail(error, "$HOME", "path too long");
    return Fail(error, "$HOME", "not set, and no KALVERON_DESKTOP");
}

// Every query reads the file: opening it follows a link by itself, so
// nothing but a missing file needs a second look.
bool LoadState(const Environment &environment, State *state, Error *error)
{
    char path[MAX_PATH];
    Found found;
    return StatePath(environment, path, MAX_PATH, error) &&
           ReadState(path, state, &found, error);
}

namespace {

// UpdateState, and with mendBroken a file that holds no state is changed
// from the defaults instead of left alone.
bool ChangeState(const Environment &environment,
                 bool (*change)(State *state, void *context), void *context,
                 bool mendBroken, Error *error)
{
    char path[MAX_PATH];
    char lockPath[MAX_PATH + 8];

    if (!ResolvedStatePath(environment, path, error) ||
        !MakeParents(path, error))
        return false;
    if (!Join(lockPath, sizeof lockPath, path, ".lock"))
        return Fail(error, path, "path too long");
    int lock = open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (lock < 0)
        return FailErrno(error, lockPath, "cannot open the lock file");
    int locked;
    while ((locked = flock(lock, LOCK_EX)) != 0 && errno == EINTR)
        ;
    if (locked != 0) {
        FailErrno(error, lockPath, "cannot lock");
        close(lock);
        return false;
    }

    State state;
    Found found;
    bool ok = ReadState(path, &state, &found, error);
    if (!ok && mendBroken && error->broken) {
        state = DefaultState();
        ok = true;
    }
    if (ok && change(&state, context))
        ok = WriteState(path, state, found, error);
    close(lock); // releases the lock
    return ok;
}

} // namespace

bool UpdateState(const Environment &environment,
                 bool (*change)(State *state, void *context), void *context,
                 Error *error)
{
    return ChangeState(environment, change, context, false, error);
}

bool ResetState(const Environment &environment, Error *error)
{
    auto reset = [](State *state, void *) {
        *state = DefaultState();
        return true;
    };
    return ChangeState(environment, reset, nullptr, true, error);
}

} // namespace desktop
