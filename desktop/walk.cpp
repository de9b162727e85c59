#include "walk.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "../settings/words.h"

namespace desktop {

void GiveToFolderOwner(int made, const struct stat &folder)
{
    if (::geteuid() != 0 || folder.st_uid == 0 || Exposed(folder))
        return;
    int ignored = ::fchownat(made, "", folder.st_uid, folder.st_gid,
                                   AT_EMPTY_PATH);
    (void)ignored;
}

Place::~Place()
{
    Hold(-1);
}

void Place::Hold(int next)
{
    if (folder >= 0 && !lent)
        ::close(folder);
    folder = next;
    lent = false;
}

void LendPlace(const Place &from, Place *to)
{
    to->Hold(from.folder);
    to->lent = true;
    to->held = from.held;
    to->missing = from.missing;
    to->linked = from.linked;
    to->openFile = from.openFile;
    to->links = from.links;
    to->nameAt = from.nameAt;
    to->length = from.length;
    std::memcpy(to->path, from.path, from.length + 1);
}

namespace {

// A folder is opened for searching only, so that one that its caller may
// pass through but not list still serves, and never through a link.
constexpr int SEARCH = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// As many links as the kernel follows in one path.
constexpr unsigned MAX_LINKS = 40;
// The file system of /proc, whose links to open files name no path.
constexpr long PROC_FILE_SYSTEM = 0x9fa0;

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
// so far, for as long as it lives; meanwhile place's path ends with it.
class ComponentName {
public:
    ComponentName(Place *place, const Component &c)
        : at(place->folder), name(place->path + c.name),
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

// Opens the link at component c, when no other user can have placed it:
// it is the caller's or root's (the kernel's own rule for links in sticky
// folders, applied here whatever the kernel's settings), it has no other
// name (another user may hard-link anyone's link into their folder), and a
// link of root's lies in no folder that another user may write or owns
// (where they may have moved it, or linked it).  The link is examined
// through a handle of its own, so that what is checked is what is read.
// Returns that handle, or -1.
int OpenTrustedLink(Place *place, const Component &c, const char *named,
                    Error *error)
{
    ComponentName component(place, c);
    int link = ::openat(component.at, component.name,
                              O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (link < 0) {
        FailErrnoIn(error, named, "cannot open its folder", place->held);
        return -1;
    }
    static const char NOT_FOLLOWING[] = "not following the symbolic link ";
    const struct stat &folder = place->held;
    struct stat st;
    char rest[200];
    bool trusted = false;
    if (::fstat(link, &st) != 0) {
        FailErrno(error, named, "cannot examine its folder");
    } else if (!S_ISLNK(st.st_mode) && !Trusted(st.st_uid, folder)) {
        FailPlanted(error, named, place->path, st, folder);
    } else if (!S_ISLNK(st.st_mode)) {
        FailWhatItIs(error, named, "", place->path, " is not a folder", st);
    } else if (!OwnedByCallerOrRoot(st.st_uid)) {
        std::snprintf(rest, sizeof rest, ", owned by uid %u, not by you or "
                      "root", unsigned(st.st_uid));
        Refuse(error, named, NOT_FOLLOWING, place->path, rest);
    } else if (st.st_nlink != 1) {
        std::snprintf(rest, sizeof rest, ", which has %u names: another user "
                      "may have linked it there", unsigned(st.st_nlink));
        Refuse(error, named, NOT_FOLLOWING, place->path, rest);
    } else if (st.st_uid == 0 && OthersMayWrite(folder)) {
        Refuse(error, named, NOT_FOLLOWING, place->path,
               ", owned by root in a folder that others may write: another "
               "user may have moved it there");
    } else if (st.st_uid == 0 && !OwnedByCallerOrRoot(folder.st_uid)) {
        std::snprintf(rest, sizeof rest, ", owned by root in a folder of uid "
                      "%u", unsigned(folder.st_uid));
        Refuse(error, named, NOT_FOLLOWING, place->path, rest);
    } else if (++place->links > MAX_LINKS) {
        errno = ELOOP;
        FailErrno(error, named, "cannot follow");
    } else {
        trusted = true;
    }
    if (!trusted) {
        ::close(link);
        return -1;
    }
    return link;
}

// Replaces the link at component c of place's path by its target.  An
// absolute target starts over from the root, a relative one from the folder
// that holds the link.
bool FollowLink(Place *place, const Component &c, const char *named,
                Error *error)
{
    int link = OpenTrustedLink(place, c, named, error);
    if (link < 0)
        return false;
    char target[PATH_MAX];
    ssize_t read = ::readlinkat(link, "", target, sizeof target);
    if (read < 0) {
        CloseAfterFailure(link);
        return FailErrno(error, named, "cannot read a symbolic link");
    }
    ::close(link);
    if (std::size_t(read) >= sizeof target)
        return Fail(error, named, "path too long");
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
    if (absolute)
        place->Hold(-1);
    return true;
}

// Takes on uid and gid as the file-system identity; false, with the
// caller's own identity kept, where this process may not (root without
// CAP_SETUID or CAP_SETGID, in a container or a service kept to fewer
// rights).  setfsuid answers with the identity before the call, never with
// a failure: a call that changes nothing tells the one now in force.
bool ActAs(uid_t uid, gid_t gid)
{
    ::setfsgid(gid);
    ::setfsuid(uid);
    if (uid_t(::setfsuid(uid_t(-1))) == uid &&
        gid_t(::setfsgid(gid_t(-1))) == gid)
        return true;
    ::setfsuid(::geteuid());
    ::setfsgid(::getegid());
    return false;
}

// Makes the folder that component c names, in the folder reached so far,
// and opens it: private, and the caller's unless it was swapped meanwhile.
// Root makes one in another user's folder as that user, so that it is
// theirs from the start: nothing is handed over afterwards, to whatever
// may have been swapped in under its name.  Where root cannot act as that
// user, it makes nothing, since a folder of root's there would lock the
// user out of their own.
int MakeFolder(Place *place, const Component &c, const char **doing)
{
    ComponentName component(place, c);
    const struct stat &parent = place->held;
    const bool asOwner =
        ::geteuid() == 0 && parent.st_uid != 0 && !Exposed(parent);
    const uid_t owner = asOwner ? parent.st_uid : ::geteuid();
    if (asOwner && !ActAs(parent.st_uid, parent.st_gid)) {
        *doing = "cannot create its folder as the owner of the one before it";
        errno = EPERM;
        return -1;
    }
    const int made = ::mkdirat(component.at, component.name, 0700);
    const int savedErrno = errno;
    if (asOwner) {
        ::setfsuid(0);
        ::setfsgid(::getegid());
    }
    errno = savedErrno;
    if (made != 0)
        return errno == EEXIST
                   ? ::openat(component.at, component.name, SEARCH)
                   : -1;
    int folder = ::openat(component.at, component.name, SEARCH);
    struct stat st;
    if (folder >= 0 &&
        (::fstat(folder, &st) != 0 || st.st_uid != owner)) {
        ::close(folder);
        errno = EEXIST;
        return -1;
    }
    return folder;
}

// Opens the folder component c names, in the folder reached so far; with
// makeFolders one that is missing is made.  A folder that exists is used
// only when it is a real folder.  On failure doing says what failed.
int OpenFolder(Place *place, const Component &c, bool makeFolders,
               const char **doing)
{
    int folder;
    {
        ComponentName component(place, c);
        folder = ::openat(component.at, component.name, SEARCH);
    }
    *doing = "cannot open its folder";
    if (folder < 0 && errno == ENOENT && makeFolders) {
        *doing = "cannot create its folder";
        folder = MakeFolder(place, c, doing);
    }
    return folder;
}

// Holds the folder that place's path starts from: the root, or the
// current folder.
bool HoldStart(Place *place, const char *named, Error *error)
{
    place->Hold(::openat(AT_FDCWD, place->path[0] == '/' ? "/" : ".", SEARCH));
    if (place->folder < 0)
        return FailErrno(error, named, "cannot open its folder");
    if (::fstat(place->folder, &place->held) != 0)
        return FailErrno(error, named, "cannot examine its folder");
    return true;
}

// Walks place's path from component `at` on, one folder at a time, to the
// folder that holds its last component.  Each folder on the way is
// examined through the handle that holds it: one that another user may
// have placed is not entered.
bool Walk(Place *place, std::size_t at, bool makeFolders, const char *named,
          Error *error)
{
    for (;;) {
        if (place->folder < 0 && !HoldStart(place, named, error))
            return false;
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
            return FailErrnoIn(error, named, doing, place->held);
        // The folder is examined straight into place->held, where it is
        // kept once entered: of the folder before it, the trust rule needs
        // only whether it is exposed.  A failed walk leaves no place to use.
        const bool inExposed = Exposed(place->held);
        if (::fstat(folder, &place->held) != 0) {
            CloseAfterFailure(folder);
            return FailErrno(error, named, "cannot examine its folder");
        }
        if (inExposed && !OwnedByCallerOrRoot(place->held.st_uid)) {
            const uid_t owner = place->held.st_uid;
            ::close(folder);
            // The folder before it again, for the refusal's words.
            if (::fstat(place->folder, &place->held) != 0)
                return FailErrno(error, named, "cannot examine its folder");
            ComponentName upTo(place, c);
            return FailPlanted(error, named, "the folder ", place->path, owner,
                               place->held);
        }
        place->Hold(folder);
        at = next;
    }
}

// The name's component, its folder already held: the name is all of it.
Component NameComponent(const Place &place)
{
    Component c = ComponentAt(place, place.nameAt);
    c.start = c.name;
    return c;
}

bool InProc(int folder)
{
    struct statfs fs;
    return ::fstatfs(folder, &fs) == 0 && fs.f_type == PROC_FILE_SYSTEM;
}

} // namespace

bool FindFolder(const char *named, bool makeFolders, Place *place,
                Error *error)
{
    place->length = std::strlen(named);
    if (place->length >= sizeof place->path)
        return Fail(error, named, "path too long");
    std::memcpy(place->path, named, place->length + 1);
    return Walk(place, 0, makeFolders, named, error);
}

bool FollowName(Place *place, const char *named, Error *error)
{
    Component c = NameComponent(*place);
    if (!FollowLink(place, c, named, error))
        return false;
    place->linked = true;
    return Walk(place, place->folder >= 0 ? c.name : 0, false, named, error);
}

// A link in /proc to a file that this process has open (/dev/stderr leads
// to one) names no path that could be walked: once trusted, it is opened by
// the kernel, which gives the open file itself.  Nobody can place anything
// in /proc, and the file is already this process's own.
int OpenHandle(Place *place, struct stat *st, bool follow, const char *named,
               Error *error)
{
    for (;;) {
        if (place->missing)
            return -1;
        int handle = ::openat(place->folder, place->Name(),
                                    O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (handle < 0 && errno == ENOENT) {
            place->missing = true;
            return -1;
        }
        if (handle < 0) {
            FailErrnoIn(error, named, "cannot open", place->held);
            return -1;
        }
        if (::fstat(handle, st) != 0) {
            FailErrno(error, named, "cannot examine");
            ::close(handle);
            return -1;
        }
        if (!S_ISLNK(st->st_mode) || !follow)
            return handle;
        ::close(handle);
        if (InProc(place->folder)) {
            int link = OpenTrustedLink(place, NameComponent(*place), named,
                                       error);
            if (link < 0)
                return -1;
            ::close(link);
            handle = ::openat(place->folder, place->Name(),
                                    O_PATH | O_CLOEXEC);
            if (handle < 0 || ::fstat(handle, st) != 0) {
                FailErrno(error, named, "cannot open");
                if (handle >= 0)
                    ::close(handle);
                return -1;
            }
            place->openFile = true;
            return handle;
        }
        if (!FollowName(place, named, error))
            return -1;
    }
}

int OpenName(const Place &place, const char *name, int flags)
{
    return ::openat(place.folder, name, flags | O_NOFOLLOW | O_CLOEXEC);
}

int OpenNew(const Place &place, const char *name, int flags)
{
    return ::openat(place.folder, name,
                    flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Through /proc, which opens the very file that the handle holds; where
// /proc is not mounted, by name, kept only when it is that same file.
int Reopen(int folder, const char *name, int handle, int flags)
{
    char proc[32] = "/proc/self/fd/";
    FormatValue(handle, proc + std::strlen(proc));
    int fd = ::openat(AT_FDCWD, proc, flags | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    fd = ::openat(folder, name, flags | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened, held;
    if (fd >= 0 &&
        (::fstat(fd, &opened) != 0 ||
         ::fstat(handle, &held) != 0 || opened.st_dev != held.st_dev ||
         opened.st_ino != held.st_ino)) {
        ::close(fd);
        errno = EAGAIN;
        return -1;
    }
    return fd;
}

} // namespace desktop
