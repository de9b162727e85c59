#include "store.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/random.h>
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

bool Join(char *out, std::size_t capacity, const char *a, const char *b)
{
    std::size_t n = std::strlen(a), m = std::strlen(b);
    if (n + m >= capacity)
        return false;
    std::memcpy(out, a, n);
    std::memcpy(out + n, b, m + 1);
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

// Whether what lies at the state file's name, st, may be taken for the
// caller's state file: where another user may have put it (see Exposed),
// only a file of the caller's or root's; and a regular file.  file names
// it in the messages.
bool CheckStateFile(const char *file, const Place &place,
                    const struct stat &st, Error *error)
{
    if (!Trusted(st.st_uid, place.held)) {
        char what[40];
        std::snprintf(what, sizeof what, "the %s", Kind(st));
        return FailPlanted(error, place.path, what, nullptr, st.st_uid,
                           place.held);
    }
    if (!S_ISREG(st.st_mode))
        return FailWhatItIs(error, file, "not a regular file", nullptr, "",
                            st);
    return true;
}

// Where another user may have put a file, one with a second name may be
// their link to anyone's file, root's own included: it is not read, but
// taken for a missing one, which a change replaces with a new file.
bool SecondName(const Place &place, const struct stat &st)
{
    return S_ISREG(st.st_mode) && st.st_nlink != 1 && Exposed(place.held);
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
    close(handle);
    return fd;
}

// Reads and parses the file at place, named in messages as path; a file
// that is not there gives the defaults.  The open follows no link and does
// not wait: a link at the name is followed here, by the walk's rules, when
// followName allows, and a FIFO or a device is refused at once, as anything
// but a regular file is.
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
        fd = openat(place->folder, place->Name(), flags | O_NOFOLLOW);
        if (fd >= 0) {
            const bool usable = fstat(fd, &st) == 0
                                    ? CheckStateFile(path, *place, st, error)
                                    : FailErrno(error, path, "cannot examine");
            if (!usable) {
                close(fd);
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

// The new file gets the old one's owner, group and permission bits, never
// its set-uid, set-gid or sticky bit.  A file with more than one name may
// be another user's link to a third user's file, so what replaces it is a
// new file of the writer's and private, as a file where none stood is
// (which root, in another user's folder, gives to that folder's owner).
bool KeepOwnerAndMode(int fd, const Found &old, const struct stat &folder)
{
    if (!old.exists) {
        GiveToFolderOwner(fd, folder);
        return true;
    }
    if (old.st.st_nlink != 1)
        return true;
    struct stat now;
    if (fstat(fd, &now) != 0)
        return false;
    if ((now.st_uid != old.st.st_uid || now.st_gid != old.st.st_gid) &&
        fchown(fd, old.st.st_uid, old.st.st_gid) != 0)
        return false;
    return fchmod(fd, old.st.st_mode & 0777) == 0;
}

// Every signal that may be held back is, for as long as this lives; the C
// library keeps its own.  One that comes meanwhile is taken when it ends,
// and, if it ends the run, ends it then.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t every;
        std::memset(&every, 0xff, sizeof every);
        pthread_sigmask(SIG_BLOCK, &every, &caller_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &caller_, nullptr); }
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

    // The signals that the caller had held back.
    const sigset_t &Caller() const { return caller_; }

private:
    sigset_t caller_;
};

constexpr char TEMPORARY[] = ".new-";
constexpr std::size_t RANDOM_DIGITS = 12;

// Whether name is one of the temporary files of the state file named
// file: "<file>.new-" and twelve lower-case hex digits.
bool IsTemporaryOf(const char *name, const char *file, std::size_t length)
{
    if (std::strncmp(name, file, length) != 0 ||
        std::strncmp(name + length, TEMPORARY, sizeof TEMPORARY - 1) != 0)
        return false;
    const char *digits = name + length + sizeof TEMPORARY - 1;
    std::size_t n = 0;
    for (; (digits[n] >= '0' && digits[n] <= '9') ||
           (digits[n] >= 'a' && digits[n] <= 'f');
         n++)
        ;
    return n == RANDOM_DIGITS && digits[n] == '\0';
}

// Removes what writers that were killed (SIGKILL, a crash, a power cut)
// left behind.  Called under the lock, when no other writer's temporary
// can exist: every file named as the state file's temporaries are, a
// regular file with one name, of the state file's owner's or the caller's,
// is such a leftover.  Nothing else is touched: not another user's file of
// that shape, nor a link, a folder or a file with a second name.  The
// folder is read and changed through the handle that holds it.
void RemoveLeftovers(const Place &place, const Found &old)
{
    int folder = openat(place.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    const std::size_t length = std::strlen(place.Name());
    alignas(8) char entries[4096];
    ssize_t n;
    while ((n = getdents64(folder, entries, sizeof entries)) > 0) {
        for (ssize_t at = 0; at < n;) {
            // The entry's fixed part is copied out, not cast to.
            struct dirent64 entry;
            std::memcpy(&entry, entries + at, offsetof(dirent64, d_name));
            const char *name = entries + at + offsetof(dirent64, d_name);
            at += entry.d_reclen;
            if ((entry.d_type != DT_REG && entry.d_type != DT_UNKNOWN) ||
                !IsTemporaryOf(name, place.Name(), length))
                continue;
            struct stat st;
            if (fstatat(place.folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                (st.st_uid == geteuid() ||
                 (old.exists && st.st_uid == old.st.st_uid)))
                unlinkat(place.folder, name, 0);
        }
    }
    close(folder);
}

// Makes the temporary file under a fresh random name, exclusively: a fixed
// or foreseeable name could be taken first by anyone who may write the
// folder, and one that a killed writer left behind stops nobody.
int CreateTemporary(const Place &place, char (&name)[NAME_MAX + 1])
{
    static const char HEX[] = "0123456789abcdef";
    const std::size_t length = std::strlen(place.Name());
    unsigned char random[6];
    static_assert(2 * sizeof random == RANDOM_DIGITS, "a byte is 2 digits");
    if (length + sizeof TEMPORARY + RANDOM_DIGITS > sizeof name) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (unsigned tries = 0; tries < 8; tries++) {
        if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
            return -1;
        char *at = name;
        std::memcpy(at, place.Name(), length);
        at += length;
        std::memcpy(at, TEMPORARY, sizeof TEMPORARY - 1);
        at += sizeof TEMPORARY - 1;
        for (unsigned char byte : random) {
            *at++ = HEX[byte >> 4];
            *at++ = HEX[byte & 15];
        }
        *at = '\0';
        int fd = openat(place.folder, name,
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Called under the lock.  A file that its caller may not open for writing
// is not replaced.
bool WriteState(const Place &place, const State &state, const Found &old,
                Error *error)
{
    const char *path = place.path;
    char temporary[NAME_MAX + 1];
    char text[MAX_TEXT];
    std::size_t length = FormatState(state, text);

    if (old.exists) {
        // Opened through a handle, and only while it is still the file that
        // was read: nothing swapped in meanwhile is opened for writing.
        struct stat now;
        int handle = openat(place.folder, place.Name(),
                            O_PATH | O_NOFOLLOW | O_CLOEXEC);
        int probe = -1;
        if (handle >= 0 && fstat(handle, &now) == 0 &&
            (now.st_dev != old.st.st_dev || now.st_ino != old.st.st_ino))
            errno = EAGAIN;
        else if (handle >= 0)
            probe = Reopen(place.folder, place.Name(), handle,
                           O_WRONLY | O_NONBLOCK | O_NOCTTY);
        if (handle >= 0) {
            const int savedErrno = errno;
            close(handle);
            errno = savedErrno;
        }
        if (probe < 0)
            return FailErrnoIn(error, path, "cannot write", place.held);
        close(probe);
    }
    RemoveLeftovers(place, old);
    // From the temporary file's making to its rename or removal, signals
    // are held back: one that ends the run (Ctrl-C, a closed terminal, a
    // shutdown) ends it once the state file is whole, and no temporary is
    // left behind.
    SignalsHeld held;
    int fd = CreateTemporary(place, temporary);
    if (fd < 0)
        return FailErrno(error, path, "cannot create its temporary file");
    if (!KeepOwnerAndMode(fd, old, place.held)) {
        int savedErrno = errno;
        close(fd);
        unlinkat(place.folder, temporary, 0);
        errno = savedErrno;
        return FailErrno(error, path, "cannot keep its owner and mode");
    }
    bool written = WriteAll(fd, text, length);
    int savedErrno = errno;
    if (close(fd) != 0 && written) {
        written = false;
        savedErrno = errno;
    }
    if (written &&
        renameat(place.folder, temporary, place.folder, place.Name()) == 0) {
        Remember(text, length, state);
        return true;
    }
    if (written)
        savedErrno = errno;
    unlinkat(place.folder, temporary, 0);
    errno = savedErrno;
    return FailErrno(error, path, written ? "cannot replace" : "cannot write");
}

// Opens the lock file beside the state file (file, when it exists), never
// through a link and never a FIFO or a device: what is there is examined
// through a handle before it is opened, and only what is missing is made,
// exclusively.  A lock that this run makes beside an existing state file
// is given that file's owner and group, so that a run by root does not
// lock the file's owner out; beside none it goes, from root, to the
// folder's owner.  Where another user may have put it (see Exposed), a
// lock of anyone's but the caller's or root's is refused: whoever made it
// could hold it for ever.
int OpenLock(const Place &place, const struct stat *file, Error *error)
{
    const char *path = place.path;
    const struct stat &folder = place.held;
    char name[NAME_MAX + 1];
    if (!Join(name, sizeof name, place.Name(), ".lock")) {
        Fail(error, path, "name too long");
        return -1;
    }
    const int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int lock = -1, handle = -1;
    while (lock < 0) {
        handle = openat(place.folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (handle >= 0 || errno != ENOENT)
            break;
        lock = openat(place.folder, name, flags | O_CREAT | O_EXCL | O_NOFOLLOW,
                      0600);
        if (lock < 0 && errno != EEXIST) {
            FailErrnoIn(error, path, "cannot open its lock file", folder);
            return -1;
        }
    }
    if (lock >= 0) {
        if (file && file->st_nlink == 1) {
            int ignored = fchown(lock, file->st_uid, file->st_gid);
            (void)ignored;
        } else if (!file) {
            GiveToFolderOwner(lock, folder);
        }
        return lock;
    }
    struct stat st;
    if (handle < 0 || fstat(handle, &st) != 0) {
        FailErrnoIn(error, path, "cannot open its lock file", folder);
    } else if (!Trusted(st.st_uid, folder)) {
        FailPlanted(error, path, "its lock file", nullptr, st.st_uid, folder);
    } else if (!S_ISREG(st.st_mode)) {
        FailWhatItIs(error, path, "its lock file is not a regular file",
                     nullptr, "", st);
    } else if ((lock = Reopen(place.folder, name, handle, flags)) < 0) {
        char reason[200];
        std::snprintf(reason, sizeof reason, "cannot open its lock file: %s",
                      std::strerror(errno));
        FailWhatItIs(error, path, reason, nullptr, "", st);
    }
    if (handle >= 0)
        close(handle);
    return lock;
}

// A change waits for the lock about this long, no longer: a process that
// holds it and never lets go must not hang a start-up command file.
constexpr int LOCK_WAIT_SECONDS = 10;

bool TimeIsUp(const struct timespec &deadline)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > deadline.tv_sec ||
           (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

// Waits for the lock that another process holds: tries, then sleeps a
// little, until the deadline.  Signals are held back between the tries and
// let in only while it sleeps, so that one that comes at any moment (Ctrl-C
// in a REXX file) ends the wait at once, however its handler returns.
bool WaitForLock(int lock, const Place &place, const sigset_t &caller,
                 Error *error)
{
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += LOCK_WAIT_SECONDS;
    struct timespec nap = {0, 250000}; // doubled up to 4 ms
    for (;;) {
        if (ppoll(nullptr, 0, &nap, &caller) < 0 && errno == EINTR)
            return FailErrno(error, place.path, "waiting for its lock file");
        if (flock(lock, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK)
            return FailErrno(error, place.path, "cannot lock its lock file");
        if (TimeIsUp(deadline)) {
            char reason[PATH_MAX + 100];
            std::snprintf(reason, sizeof reason,
                          "its lock file %s.lock is held by another process; "
                          "gave up after %d seconds",
                          place.path, LOCK_WAIT_SECONDS);
            return Fail(error, place.path, reason);
        }
        if (nap.tv_nsec < 4000000)
            nap.tv_nsec *= 2;
    }
}

// Takes the lock; only a lock that another process holds costs a wait.
bool TakeLock(int lock, const Place &place, Error *error)
{
    if (flock(lock, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno != EWOULDBLOCK)
        return FailErrno(error, place.path, "cannot lock its lock file");
    SignalsHeld held;
    return WaitForLock(lock, place, held.Caller(), error);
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
    static const char TOO_LONG[] = "path too long (the limit is 399 bytes)";
    static_assert(MAX_PATH == 400, "the limit that TOO_LONG gives");
    const char *named = environment.desktop;
    if (named && *named)
        return Join(path, capacity, named, "") ||
               Fail(error, "$KALVERON_DESKTOP", TOO_LONG);
    const char *xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && *xdg == '/') // a relative XDG_STATE_HOME counts as unset
        return Join(path, capacity, xdg, "/kalveron/desktop") ||
               Fail(error, "$XDG_STATE_HOME", TOO_LONG);
    const char *home = std::getenv("HOME");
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
    return StatePath(environment, path, MAX_PATH, error) &&
           FindFolder(path, false, &place, error) &&
           ReadState(path, &place, true, state, &found, error);
}

namespace {

// UpdateState, and with mendBroken a file that holds no state is changed
// from the defaults instead of left alone.  The state file's name is
// followed to the file itself first, so that its lock lies beside it and
// the rename replaces the file and not a link.
bool ChangeState(const Environment &environment,
                 bool (*change)(State *state, void *context), void *context,
                 bool mendBroken, Error *error)
{
    char path[MAX_PATH];
    Place place;
    struct stat st;
    bool exists = true;

    if (!StatePath(environment, path, MAX_PATH, error) ||
        !FindFolder(path, true, &place, error))
        return false;
    // A link is followed to an existing file only: writing would not
    // replace a link to nothing, and no folder is made for one.
    for (;;) {
        if (fstatat(place.folder, place.Name(), &st, AT_SYMLINK_NOFOLLOW)) {
            if (errno == ENOENT && !place.linked) {
                exists = false;
                break;
            }
            return FailErrnoIn(error, path,
                               place.linked ? "symbolic link to nothing usable"
                                            : "cannot examine",
                               place.held);
        }
        if (!S_ISLNK(st.st_mode))
            break;
        if (!FollowName(&place, path, error))
            return false;
        if (place.missing) {
            errno = ENOENT;
            return FailErrno(error, path, "symbolic link to nothing usable");
        }
    }
    // The lock is made only beside a regular file of the caller's, or
    // where none is yet.
    if (exists && SecondName(place, st))
        exists = false;
    if (exists && !CheckStateFile(place.path, place, st, error))
        return false;
    int lock = OpenLock(place, exists ? &st : nullptr, error);
    if (lock < 0)
        return false;
    if (!TakeLock(lock, place, error)) {
        close(lock);
        return false;
    }

    State state;
    Found found;
    bool ok = ReadState(place.path, &place, false, &state, &found, error);
    if (!ok && mendBroken && error->broken) {
        state = DefaultState();
        ok = true;
    }
    if (ok && change(&state, context))
        ok = WriteState(place, state, found, error);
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
