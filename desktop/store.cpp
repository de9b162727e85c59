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

// A folder is opened for searching only, so that one that its caller may
// pass through but not list still serves, and never through a link.
constexpr int SEARCH = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// As many links as the kernel follows in one path.
constexpr unsigned MAX_LINKS = 40;

// The state file's folder, held open, and the file's name in it.  Every
// operation on the state file, its lock and its temporary file is made
// relative to the folder, so that nothing that another user swaps into the
// path afterwards, a link or another folder, changes what a run touches.
class Place {
public:
    Place() = default;
    ~Place()
    {
        if (folder >= 0)
            close(folder);
    }
    Place(const Place &) = delete;
    Place &operator=(const Place &) = delete;

    const char *Name() const { return path + nameAt; }

    int folder = -1;        // the folder reached so far, -1 at the start
    bool missing = false;   // a folder on the way is not there
    bool linked = false;    // the file's own name was reached through a link
    unsigned links = 0;     // links followed so far
    std::size_t nameAt = 0; // where the file's name starts in path
    std::size_t length = 0; // of path
    // The path as walked, each link that was followed replaced by its
    // target: the file that a change names in its messages.
    char path[PATH_MAX];
};

// Where the component that starts at `at` lies in path: from its leading
// slashes (start) through its name (name) to its end.
struct Component {
    std::size_t start, name, end;
};

Component ComponentAt(const Place &place, std::size_t at)
{
    Component c = {at, at, place.length};
    while (place.path[c.name] == '/')
        c.name++;
    const void *slash = std::memchr(place.path + c.name, '/',
                                    place.length - c.name);
    if (slash)
        c.end = std::size_t(static_cast<const char *>(slash) - place.path);
    return c;
}

// Component c of place's path as a name of its own, in the folder reached
// so far (or, at the start, as the path begins), for as long as it lives.
class ComponentName {
public:
    ComponentName(Place *place, const Component &c)
        : at(place->folder >= 0 ? place->folder : AT_FDCWD),
          name(place->path + (place->folder >= 0 ? c.name : c.start)),
          end_(place->path[c.end]), saved_(end_)
    {
        end_ = '\0';
    }
    ~ComponentName() { end_ = saved_; }
    ComponentName(const ComponentName &) = delete;
    ComponentName &operator=(const ComponentName &) = delete;

    const int at;
    const char *const name;

private:
    char &end_;
    const char saved_;
};

// Reads the target of the link at component c, when the link is the
// caller's or root's: the kernel's own rule for links in sticky folders,
// applied here whatever the kernel's settings, so that root never follows a
// link that another user planted.  The link is examined through a handle of
// its own, so that what is checked is what is read.  Returns the target's
// length, or -1.
ssize_t ReadTrustedLink(Place *place, const Component &c,
                        char (&target)[PATH_MAX], const char *named,
                        Error *error)
{
    ComponentName component(place, c);
    int link = openat(component.at, component.name,
                      O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (link < 0) {
        FailErrno(error, named, "cannot open its folder");
        return -1;
    }
    struct stat st;
    ssize_t length = -1;
    char reason[PATH_MAX + 80];
    if (fstat(link, &st) != 0) {
        FailErrno(error, named, "cannot examine its folder");
    } else if (!S_ISLNK(st.st_mode)) {
        std::snprintf(reason, sizeof reason, "%s is not a folder",
                      place->path);
        Fail(error, named, reason);
    } else if (st.st_uid != geteuid() && st.st_uid != 0) {
        std::snprintf(reason, sizeof reason,
                      "not following the symbolic link %s, owned by uid %u, "
                      "not by you or root", place->path, unsigned(st.st_uid));
        Fail(error, named, reason);
    } else if (++place->links > MAX_LINKS) {
        errno = ELOOP;
        FailErrno(error, named, "cannot follow");
    } else if ((length = readlinkat(link, "", target, sizeof target)) < 0) {
        FailErrno(error, named, "cannot read a symbolic link");
    } else if (std::size_t(length) >= sizeof target) {
        Fail(error, named, "path too long");
        length = -1;
    }
    close(link);
    return length;
}

// Replaces the link at component c of place's path by its target.  An
// absolute target starts over from the root, a relative one from the folder
// that holds the link.
bool FollowLink(Place *place, const Component &c, const char *named,
                Error *error)
{
    char target[PATH_MAX];
    ssize_t read = ReadTrustedLink(place, c, target, named, error);
    if (read < 0)
        return false;
    const std::size_t length = std::size_t(read);
    const bool absolute = target[0] == '/';
    const std::size_t keep = absolute ? 0 : c.name;
    const std::size_t restLength = place->length - c.end;
    if (keep + length + restLength >= sizeof place->path)
        return Fail(error, named, "path too long");
    std::memmove(place->path + keep + length, place->path + c.end,
                 restLength + 1);
    std::memcpy(place->path + keep, target, length);
    place->length = keep + length + restLength;
    if (absolute && place->folder >= 0) {
        close(place->folder);
        place->folder = -1;
    }
    return true;
}

// Opens the folder component c names, in the folder reached so far; with
// makeFolders one that is missing is made, the caller's and private.  A
// folder that exists is used only when it is a real folder.  On failure
// doing says what failed.
int OpenFolder(Place *place, const Component &c, bool makeFolders,
               const char **doing)
{
    ComponentName component(place, c);
    const int at = component.at;
    const char *name = component.name;
    int folder = openat(at, name, SEARCH);
    *doing = "cannot open its folder";
    if (folder < 0 && errno == ENOENT && makeFolders) {
        *doing = "cannot create its folder";
        if (mkdirat(at, name, 0700) == 0) {
            folder = openat(at, name, SEARCH);
            struct stat st;
            // Made by this run, so the caller's, unless it was swapped.
            if (folder >= 0 &&
                (fstat(folder, &st) != 0 || st.st_uid != geteuid())) {
                close(folder);
                folder = -1;
                errno = EEXIST;
            }
        } else if (errno == EEXIST)
            folder = openat(at, name, SEARCH);
    }
    return folder;
}

// Walks place's path from component `at` on, one folder at a time, to the
// folder that holds its last component.
bool Walk(Place *place, std::size_t at, bool makeFolders, const char *named,
          Error *error)
{
    for (;;) {
        Component c = ComponentAt(*place, at);
        std::size_t next = c.end;
        while (place->path[next] == '/')
            next++;
        if (c.name == c.end || place->path[next] == '\0') {
            // The file's own name; a trailing slash is dropped.
            if (c.name == c.end)
                return Fail(error, named, "no file name");
            place->path[c.end] = '\0';
            place->length = c.end;
            place->nameAt = c.name;
            if (place->folder < 0) {
                place->folder = open(c.start < c.name ? "/" : ".", SEARCH);
                if (place->folder < 0)
                    return FailErrno(error, named, "cannot open its folder");
            }
            return true;
        }
        const char *doing;
        int folder = OpenFolder(place, c, makeFolders, &doing);
        if (folder < 0 && errno == ENOTDIR) {
            if (!FollowLink(place, c, named, error))
                return false;
            at = place->folder >= 0 ? c.start : 0;
            continue;
        }
        if (folder < 0 && errno == ENOENT && !makeFolders) {
            place->missing = true;
            return true;
        }
        if (folder < 0)
            return FailErrno(error, named, doing);
        if (place->folder >= 0)
            close(place->folder);
        place->folder = folder;
        at = c.end;
    }
}

// Finds the folder of the file that named names; a folder that is missing
// leaves place->missing set, or with makeFolders is made.
bool FindFolder(const char *named, bool makeFolders, Place *place,
                Error *error)
{
    place->length = std::strlen(named);
    if (place->length >= sizeof place->path)
        return Fail(error, named, "path too long");
    std::memcpy(place->path, named, place->length + 1);
    return Walk(place, 0, makeFolders, named, error);
}

// Follows the link at the file's own name, as far as it leads; a folder
// missing on the way leaves place->missing set.
bool FollowName(Place *place, const char *named, Error *error)
{
    Component c = ComponentAt(*place, place->nameAt);
    c.start = c.name; // the folder is held: the link's name is all of it
    if (!FollowLink(place, c, named, error))
        return false;
    place->linked = true;
    return Walk(place, place->folder >= 0 ? c.name : 0, false, named, error);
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

// Reads and parses the file at place, named in messages as path; a file
// that is not there gives the defaults.  The open follows no link and does
// not wait: a link at the name is followed here, by the rule above, when
// followName allows, and a FIFO or a device is refused at once, as anything
// but a regular file is.
bool ReadState(const char *path, Place *place, bool followName, State *state,
               Found *found, Error *error)
{
    if (place->missing) {
        *state = DefaultState();
        return true;
    }
    int fd;
    while ((fd = openat(place->folder, place->Name(),
                        O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                            O_NOFOLLOW)) < 0 &&
           errno == ELOOP && followName) {
        if (!FollowName(place, path, error))
            return false;
        if (place->missing)
            break;
    }
    if (fd < 0) {
        if (errno != ENOENT && !place->missing)
            return FailErrno(error, path, "cannot open");
        // A link to nothing is no missing file: writing would not replace it.
        if (place->linked) {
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
bool WriteState(const Place &place, const State &state, const Found &old,
                Error *error)
{
    const char *path = place.path;
    char temporary[NAME_MAX + 1];
    char text[MAX_TEXT];
    std::size_t length = FormatState(state, text);

    if (!Join(temporary, sizeof temporary, place.Name(), ".new"))
        return Fail(error, path, "name too long");
    if (old.exists) {
        int probe = openat(place.folder, place.Name(),
                           O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                               O_NOFOLLOW);
        if (probe < 0)
            return FailErrno(error, path, "cannot write");
        close(probe);
    }
    unlinkat(place.folder, temporary, 0);
    int fd = openat(place.folder, temporary,
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0600);
    if (fd < 0)
        return FailErrno(error, path, "cannot create its temporary file");
    if (!KeepOwnerAndMode(fd, old)) {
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

// Opens the lock file beside the state file, never through a link and
// never a FIFO or a device.  A lock that this run makes beside an existing
// state file is given that file's owner and group, so that a run by root
// does not lock the file's owner out; where the caller may not give it
// away, it stays the caller's.
int OpenLock(const Place &place, Error *error)
{
    const char *path = place.path;
    char name[NAME_MAX + 1];
    if (!Join(name, sizeof name, place.Name(), ".lock")) {
        Fail(error, path, "name too long");
        return -1;
    }
    const int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    int lock;
    bool made = false;
    for (;;) {
        lock = openat(place.folder, name, flags);
        if (lock >= 0 || errno != ENOENT)
            break;
        lock = openat(place.folder, name, flags | O_CREAT | O_EXCL, 0600);
        made = lock >= 0;
        if (lock >= 0 || errno != EEXIST)
            break;
    }
    struct stat st;
    if (lock < 0 || fstat(lock, &st) != 0) {
        FailErrno(error, path, "cannot open its lock file");
        if (lock >= 0)
            close(lock);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        Fail(error, path, "its lock file is not a regular file");
        close(lock);
        return -1;
    }
    struct stat file;
    if (made &&
        fstatat(place.folder, place.Name(), &file, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(file.st_mode) &&
        (file.st_uid != st.st_uid || file.st_gid != st.st_gid)) {
        int ignored = fchown(lock, file.st_uid, file.st_gid);
        (void)ignored;
    }
    return lock;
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

    if (!StatePath(environment, path, MAX_PATH, error) ||
        !FindFolder(path, true, &place, error))
        return false;
    // A link is followed to an existing file only: writing would not
    // replace a link to nothing, and no folder is made for one.
    for (;;) {
        if (fstatat(place.folder, place.Name(), &st, AT_SYMLINK_NOFOLLOW)) {
            if (errno == ENOENT && !place.linked)
                break;
            return FailErrno(error, path,
                             place.linked ? "symbolic link to nothing usable"
                                          : "cannot examine");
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
    int lock = OpenLock(place, error);
    if (lock < 0)
        return false;
    int locked;
    while ((locked = flock(lock, LOCK_EX)) != 0 && errno == EINTR)
        ;
    if (locked != 0) {
        FailErrno(error, place.path, "cannot lock its lock file");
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
