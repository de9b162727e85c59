// Changes the state in its file: under an exclusive lock on a lock file
// beside it, the state is read, changed and written to a temporary file in
// the same folder that is renamed over the old one.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "read.h"
#include "store.h"

namespace desktop {

namespace {

bool WriteAll(int fd, const char *text, std::size_t length)
{
    while (length > 0) {
        ssize_t n = ::write(fd, text, length);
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
    if (::fstat(fd, &now) != 0)
        return false;
    if ((now.st_uid != old.st.st_uid || now.st_gid != old.st.st_gid) &&
        ::fchown(fd, old.st.st_uid, old.st.st_gid) != 0)
        return false;
    return (now.st_mode & 0777) == (old.st.st_mode & 0777) ||
           ::fchmod(fd, old.st.st_mode & 0777) == 0;
}

// Every signal that may be held back is, for as long as this lives, in the
// calling thread alone, since a REXX host may run others; the C library
// keeps its own.  One that comes meanwhile is taken when it ends, and, if
// it ends the run, ends it then.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t every;
        sigfillset(&every);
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

// The signals that end a run from outside: Ctrl-C and Ctrl-\ at a
// terminal, a closed terminal, a shutdown, a trace reader gone.
class EndingSignalsHeld {
public:
    EndingSignalsHeld()
    {
        sigset_t ending;
        sigemptyset(&ending);
        for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM})
            sigaddset(&ending, signal);
        pthread_sigmask(SIG_BLOCK, &ending, &caller_);
    }
    ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &caller_, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld &) = delete;
    EndingSignalsHeld &operator=(const EndingSignalsHeld &) = delete;

private:
    sigset_t caller_;
};

constexpr char TEMPORARY[] = ".new-";
constexpr std::size_t RANDOM_DIGITS = 12;

// A change notes its temporary file's random digits in the lock file before
// it makes the file, and clears the note once the file is renamed or
// removed.  What a killed run left is then named there, and the next holder
// of the lock removes it without reading the folder: a change costs the
// same whatever others put beside the state file.
bool Note(int lock, const char (&digits)[RANDOM_DIGITS])
{
    return ::pwrite(lock, digits, RANDOM_DIGITS, 0) == ssize_t(RANDOM_DIGITS);
}

void ClearNote(int lock)
{
    int ignored = ::ftruncate(lock, 0);
    (void)ignored;
}

// The temporary file of the state file at place that RANDOM_DIGITS digits
// name.
bool TemporaryName(const Place &place, const char *digits,
                   char (&name)[NAME_MAX + 1])
{
    const std::size_t length = std::strlen(place.Name());
    if (length + sizeof TEMPORARY + RANDOM_DIGITS > sizeof name) {
        errno = ENAMETOOLONG;
        return false;
    }
    char *at = name;
    std::memcpy(at, place.Name(), length);
    at += length;
    std::memcpy(at, TEMPORARY, sizeof TEMPORARY - 1);
    at += sizeof TEMPORARY - 1;
    std::memcpy(at, digits, RANDOM_DIGITS);
    at[RANDOM_DIGITS] = '\0';
    return true;
}

// Removes what a writer that was killed (SIGKILL, a crash, a power cut) left
// behind, as its note names it.  Called first under the lock, when no other
// writer's temporary can exist: the noted name is removed when it is a
// regular file with one name, of the caller's or of owner's (the state
// file's owner, when there is one).  Nothing else is touched: not another
// user's file, nor a link, a folder or a file with a second name.
void RemoveLeftover(const Place &place, int lock, const struct stat *file)
{
    char digits[RANDOM_DIGITS + 1];
    const ssize_t n = ::pread(lock, digits, sizeof digits, 0);
    if (n == 0)
        return;
    bool noted = n == ssize_t(RANDOM_DIGITS);
    for (ssize_t i = 0; noted && i < n; i++)
        noted = (digits[i] >= '0' && digits[i] <= '9') ||
                (digits[i] >= 'a' && digits[i] <= 'f');
    char name[NAME_MAX + 1];
    struct stat st;
    if (noted &&
        TemporaryName(place, digits, name) &&
        ::fstatat(place.Folder(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode) && st.st_nlink == 1 &&
        (st.st_uid == ::geteuid() || (file && st.st_uid == file->st_uid)))
        ::unlinkat(place.Folder(), name, 0);
    ClearNote(lock);
}

// Makes the temporary file under a fresh random name, exclusively, noted in
// the lock file first: a fixed or foreseeable name could be taken first by
// anyone who may write the folder.
int CreateTemporary(Place &place, int lock, char (&name)[NAME_MAX + 1],
                    Error *error)
{
    unsigned char random[RANDOM_DIGITS / 2];
    char digits[RANDOM_DIGITS];
    for (unsigned tries = 0; tries < 8; tries++) {
        if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
            break;
        for (std::size_t i = 0; i < sizeof random; i++)
            FormatHexByte(random[i], digits + 2 * i);
        if (!TemporaryName(place, digits, name) || !Note(lock, digits))
            break;
        int fd;
        struct stat unused;
        if (place.Open(Opening::TEMPORARY, name, O_WRONLY, place.Path(), &fd,
                       &unused, error) == Reach::MADE)
            return fd;
        if (errno != EEXIST)
            return -1; // the error says why
    }
    FailErrno(error, place.Path(), "cannot create its temporary file");
    return -1;
}

// Called under the lock.  A file that its caller may not open for writing
// is not replaced.
bool WriteState(Place &place, int lock, const State &state,
                const Found &old, Error *error)
{
    const char *path = place.Path();
    char temporary[NAME_MAX + 1];
    char text[MAX_TEXT];
    std::size_t length = FormatState(state, text);

    if (old.exists) {
        // Asked of the file that was read, while it is still at its name,
        // by the rights that an open for writing would need, without
        // opening anything.
        struct stat now;
        const bool swapped =
            ::fstatat(place.Folder(), place.Name(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            (now.st_dev != old.st.st_dev || now.st_ino != old.st.st_ino);
        if (swapped)
            errno = EAGAIN;
        if (swapped || ::faccessat(place.Folder(), place.Name(), W_OK,
                                   AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
            return FailErrnoIn(error, path, "cannot write", place.Held());
    }
    // From the temporary file's making to its rename or removal, signals
    // are held back: one that ends the run (Ctrl-C, a closed terminal, a
    // shutdown) ends it once the state file is whole, and no temporary is
    // left behind.
    EndingSignalsHeld held;
    int fd = CreateTemporary(place, lock, temporary, error);
    if (fd < 0) {
        ClearNote(lock);
        return false;
    }
    if (!KeepOwnerAndMode(fd, old, place.Held())) {
        int savedErrno = errno;
        ::close(fd);
        ::unlinkat(place.Folder(), temporary, 0);
        ClearNote(lock);
        errno = savedErrno;
        return FailErrno(error, path, "cannot keep its owner and mode");
    }
    bool written = WriteAll(fd, text, length);
    int savedErrno = written ? 0 : errno;
    if (::close(fd) != 0 && written) {
        written = false;
        savedErrno = errno;
    }
    if (written && ::renameat(place.Folder(), temporary, place.Folder(),
                              place.Name()) == 0) {
        ClearNote(lock);
        Remember(text, length, state);
        return true;
    }
    if (written)
        savedErrno = errno;
    ::unlinkat(place.Folder(), temporary, 0);
    ClearNote(lock);
    errno = savedErrno;
    return FailErrno(error, path, written ? "cannot replace" : "cannot write");
}

// Opens the lock file beside the state file (file, when it exists), as the
// rule admits it, or makes it where it is missing.  A lock that this run
// makes beside an existing state file is given that file's owner and
// group, so that a run by root does not lock the file's owner out; beside
// none it goes, from root, to the folder's owner.
int OpenLock(Place &place, const struct stat *file, Error *error)
{
    char name[NAME_MAX + 1];
    if (!Join(name, sizeof name, place.Name(), ".lock")) {
        Fail(error, place.Path(), "name too long");
        return -1;
    }
    const int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int lock;
    struct stat st;
    switch (place.Open(Opening::LOCK, name, flags, place.Path(), &lock, &st,
                       error)) {
    case Reach::THERE:
        return lock;
    case Reach::MADE:
        if (file && file->st_nlink == 1) {
            int ignored = ::fchown(lock, file->st_uid, file->st_gid);
            (void)ignored;
        } else if (!file) {
            GiveToFolderOwner(lock, place.Held());
        }
        return lock;
    case Reach::MISSING:
    case Reach::FAILED:
        break;
    }
    return -1;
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
        if (::ppoll(nullptr, 0, &nap, &caller) < 0 && errno == EINTR)
            return FailErrno(error, place.Path(), "waiting for its lock file");
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK)
            return FailErrno(error, place.Path(), "cannot lock its lock file");
        if (TimeIsUp(deadline)) {
            char reason[PATH_MAX + 100];
            std::snprintf(reason, sizeof reason,
                          "its lock file %s.lock is held by another process; "
                          "gave up after %d seconds",
                          place.Path(), LOCK_WAIT_SECONDS);
            return Fail(error, place.Path(), reason);
        }
        if (nap.tv_nsec < 4000000)
            nap.tv_nsec *= 2;
    }
}

// Takes the lock; only a lock that another process holds costs a wait.
bool TakeLock(int lock, const Place &place, Error *error)
{
    if (::flock(lock, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno != EWOULDBLOCK)
        return FailErrno(error, place.Path(), "cannot lock its lock file");
    SignalsHeld held;
    return WaitForLock(lock, place, held.Caller(), error);
}


// UpdateState, and with mendBroken a file that holds no state is changed
// from the defaults instead of left alone.  The state file's name is
// followed to the file itself first, so that its lock lies beside it and
// the rename replaces the file and not a link.  What the change read under
// the lock, and what it wrote, is what the file holds for the rest of the
// run (read.h).
bool ChangeHeldState(const Environment &environment,
                     bool (*change)(State *state, void *context),
                     void *context, bool mendBroken, Error *error)
{
    char path[MAX_PATH];
    Place place;
    struct stat st;

    // Folders are made for the default path alone, as for any state home:
    // the one that KALVERON_DESKTOP names is the caller's choice, and a
    // mistyped one must not become a tree of folders.
    const bool named = environment.desktop && *environment.desktop;
    if (!StatePath(environment, path, MAX_PATH, error))
        return false;
    switch (FindStateFolder(path, !named, &place, error)) {
    case Reach::FAILED:
        return false;
    case Reach::MISSING:
        return Fail(error, path, "its folder does not exist (folders are made "
                                 "only for the default path)");
    case Reach::THERE:
    case Reach::MADE:
        break;
    }
    // A link is followed to an existing file only: writing would not
    // replace a link to nothing, and no folder is made for one.  The lock
    // is made only beside a regular file of the caller's, or where none is
    // yet.
    Reach at = place.Examine(path, &st, error);
    if (at == Reach::THERE)
        at = place.Admit(Opening::STATE_UNDER_LOCK, st, place.Path(), error);
    if (at == Reach::FAILED)
        return false;
    const bool exists = at == Reach::THERE;
    // A run that lasts the process keeps the lock file open between its
    // changes, and takes and gives back the lock alone.
    int lock = RecallLock(place);
    const bool kept = lock >= 0;
    if (!kept && (lock = OpenLock(place, exists ? &st : nullptr, error)) < 0)
        return false;
    if (!TakeLock(lock, place, error)) {
        if (!kept)
            ::close(lock);
        return false;
    }
    RemoveLeftover(place, lock, exists ? &st : nullptr);

    State state;
    Found found;
    bool ok = ReadState(place.Path(), &place, Opening::STATE_UNDER_LOCK,
                        &state, &found, error);
    if (!ok && mendBroken && error->broken) {
        state = DefaultState();
        ok = true;
    }
    const State read = state;
    if (ok && change(&state, context))
        ok = WriteState(place, lock, state, found, error);
    else if (ok)
        state = read;
    if (kept || KeepLock(place, lock))
        ::flock(lock, LOCK_UN);
    else
        ::close(lock); // releases the lock
    if (ok)
        KeepState(path, state);
    return ok;
}

bool ChangeState(const Environment &environment,
                 bool (*change)(State *state, void *context), void *context,
                 bool mendBroken, Error *error)
{
    if (ChangeHeldState(environment, change, context, mendBroken, error))
        return true;
    // Another process may have changed the file meanwhile.
    ForgetState();
    return false;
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
