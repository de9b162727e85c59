#include "walk.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace desktop {

bool Fail(Error *error, const char *path, const char *reason)
{
    std::snprintf(error->message, sizeof error->message, "%s: %s", path,
                  reason);
    error->broken = false;
    return false;
}

bool FailErrno(Error *error, const char *path, const char *doing)
{
    char reason[200];
    std::snprintf(reason, sizeof reason, "%s: %s", doing,
                  std::strerror(errno));
    return Fail(error, path, reason);
}

bool OwnedByCallerOrRoot(uid_t owner)
{
    return owner == 0 || owner == geteuid();
}

void GiveToFolderOwner(int made, const struct stat &folder)
{
    if (geteuid() != 0 || folder.st_uid == 0)
        return;
    int ignored = fchownat(made, "", folder.st_uid, folder.st_gid,
                           AT_EMPTY_PATH);
    (void)ignored;
}

Place::~Place()
{
    if (folder >= 0)
        close(folder);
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
// so far (or, at the start, as the path begins), for as long as it lives.
class ComponentName {
public:
    ComponentName(Place *place, const Component &c)
        : at(place->folder >= 0 ? place->folder : AT_FDCWD),
          name(place->path + (place->folder >= 0 ? c.name : c.start)),
          absolute(c.start < c.name), end_(place->path[c.end]), saved_(end_)
    {
        end_ = '\0';
    }
    ~ComponentName() { end_ = saved_; }
    ComponentName(const ComponentName &) = delete;
    ComponentName &operator=(const ComponentName &) = delete;

    // The folder that holds the component.
    bool FolderStat(struct stat *st) const
    {
        if (at != AT_FDCWD)
            return fstat(at, st) == 0;
        return stat(absolute ? "/" : ".", st) == 0;
    }

    const int at;
    const char *const name;

private:
    const bool absolute;
    char &end_;
    const char saved_;
};

// Opens the link at component c, when no other user can have placed it:
// it is the caller's or root's (the kernel's own rule for links in sticky
// folders, applied here whatever the kernel's settings), it has no other
// name (another user may hard-link anyone's link into their folder), and a
// link of root's lies in no folder of another user's.  The link is examined
// through a handle of its own, so that what is checked is what is read.
// Returns that handle, or -1.
int OpenTrustedLink(Place *place, const Component &c, const char *named,
                    Error *error)
{
    ComponentName component(place, c);
    int link = openat(component.at, component.name,
                      O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (link < 0) {
        FailErrno(error, named, "cannot open its folder");
        return -1;
    }
    struct stat st, folder;
    char reason[PATH_MAX + 100];
    bool trusted = false;
    if (fstat(link, &st) != 0) {
        FailErrno(error, named, "cannot examine its folder");
    } else if (!S_ISLNK(st.st_mode)) {
        std::snprintf(reason, sizeof reason, "%s is not a folder",
                      place->path);
        Fail(error, named, reason);
    } else if (!OwnedByCallerOrRoot(st.st_uid)) {
        std::snprintf(reason, sizeof reason,
                      "not following the symbolic link %s, owned by uid %u, "
                      "not by you or root", place->path, unsigned(st.st_uid));
        Fail(error, named, reason);
    } else if (st.st_nlink != 1) {
        std::snprintf(reason, sizeof reason,
                      "not following the symbolic link %s, which has %u "
                      "names: another user may have linked it there",
                      place->path, unsigned(st.st_nlink));
        Fail(error, named, reason);
    } else if (st.st_uid == 0 && !component.FolderStat(&folder)) {
        FailErrno(error, named, "cannot examine its folder");
    } else if (st.st_uid == 0 && !OwnedByCallerOrRoot(folder.st_uid)) {
        std::snprintf(reason, sizeof reason,
                      "not following the symbolic link %s, owned by root in "
                      "a folder of uid %u", place->path,
                      unsigned(folder.st_uid));
        Fail(error, named, reason);
    } else if (++place->links > MAX_LINKS) {
        errno = ELOOP;
        FailErrno(error, named, "cannot follow");
    } else {
        trusted = true;
    }
    if (!trusted) {
        close(link);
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
    ssize_t read = readlinkat(link, "", target, sizeof target);
    int savedErrno = errno;
    close(link);
    errno = savedErrno;
    if (read < 0)
        return FailErrno(error, named, "cannot read a symbolic link");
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
    if (absolute && place->folder >= 0) {
        close(place->folder);
        place->folder = -1;
    }
    return true;
}

// Makes the folder that component c names, in the folder reached so far,
// and opens it: private, and the caller's unless it was swapped meanwhile.
int MakeFolder(Place *place, const Component &c)
{
    ComponentName component(place, c);
    if (mkdirat(component.at, component.name, 0700) != 0)
        return errno == EEXIST ? openat(component.at, component.name, SEARCH)
                               : -1;
    int folder = openat(component.at, component.name, SEARCH);
    struct stat st, parent;
    if (folder >= 0 && (fstat(folder, &st) != 0 || st.st_uid != geteuid())) {
        close(folder);
        errno = EEXIST;
        return -1;
    }
    if (folder >= 0 && component.FolderStat(&parent))
        GiveToFolderOwner(folder, parent);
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
        folder = openat(component.at, component.name, SEARCH);
    }
    *doing = "cannot open its folder";
    if (folder < 0 && errno == ENOENT && makeFolders) {
        *doing = "cannot create its folder";
        folder = MakeFolder(place, c);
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
    return fstatfs(folder, &fs) == 0 && fs.f_type == PROC_FILE_SYSTEM;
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
int OpenName(Place *place, int flags, mode_t mode, const char *named,
             Error *error)
{
    for (;;) {
        if (place->missing)
            return -1;
        int fd = openat(place->folder, place->Name(), flags | O_NOFOLLOW,
                        mode);
        if (fd >= 0)
            return fd;
        if (errno == ENOENT) {
            place->missing = true;
            return -1;
        }
        // The kernel's own protection of sticky folders may refuse another
        // user's link before O_NOFOLLOW is looked at: the walk's rule says
        // why.
        struct stat st;
        const int refused = errno;
        errno = refused == EACCES &&
                        fstatat(place->folder, place->Name(), &st,
                                AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISLNK(st.st_mode)
                    ? ELOOP
                    : refused;
        if (errno != ELOOP) {
            FailErrno(error, named, "cannot open");
            return -1;
        }
        if (InProc(place->folder)) {
            int link = OpenTrustedLink(place, NameComponent(*place), named,
                                       error);
            if (link < 0)
                return -1;
            close(link);
            fd = openat(place->folder, place->Name(), flags & ~O_CREAT);
            if (fd < 0)
                FailErrno(error, named, "cannot open");
            place->openFile = fd >= 0;
            return fd;
        }
        if (!FollowName(place, named, error))
            return -1;
    }
}

} // namespace desktop
