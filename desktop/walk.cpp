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

namespace {

// A folder is opened for searching only, so that one that its caller may
// pass through but not list still serves, and never through a link.
constexpr int SEARCH = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// As many links as the kernel follows in one path.
constexpr unsigned MAX_LINKS = 40;
// The file system of /proc, whose links to open files name no path.
constexpr long PROC_FILE_SYSTEM = 0x9fa0;

// What each opening asks of Place::Open, beside the trust rule: a row each,
// in the order of Opening.  Folders and links on the way are entered and
// followed by the walk itself.
struct Asks {
    char failing[34];     // what a failure to open it says it was doing
                          // (held here, not pointed to, so that no run
                          // pays the loader to relocate the table)
    bool existing;        // what stands at the name is opened, once admitted
    bool makes;           // where nothing stands, the file is made
    bool follows;         // a link at the name is followed by the walk's rules
    bool atOnce;          // read, so in a folder that nobody else may write
                          // opened at once and examined afterwards
    bool takesOpenFile;   // /proc's link to a file this process has open
                          // stands for that file
};
constexpr Asks ASKS[] = {
    {"cannot open its folder", false, false, false, false, false},
    {"cannot follow", false, false, false, false, false},
    {"cannot open", true, false, true, true, false},
    {"cannot open", true, false, false, true, false},
    {"cannot open its lock file", true, true, false, false, false},
    {"cannot create its temporary file", false, true, false, false, false},
    {"cannot open", true, true, true, false, true},
};
static_assert(sizeof ASKS / sizeof ASKS[0] == std::size_t(Opening::TRACE) + 1,
              "one row for each opening");

// Whether a file or link owned by owner may be trusted wherever it lies:
// the caller's or root's.
bool OwnedByCallerOrRoot(uid_t owner)
{
    return owner == 0 || owner == ::geteuid();
}

// Whether another user may have put what lies in folder there: others may
// write it, or, for a caller other than root, it belongs to a third user.
// Root acts in a user's own folder for that user.
bool Exposed(const struct stat &folder)
{
    return OthersMayWrite(folder) ||
           (!OwnedByCallerOrRoot(folder.st_uid) && ::geteuid() != 0);
}

// Closes fd after a failure, keeping the failure's errno for its message.
void CloseAfterFailure(int fd)
{
    const int failure = errno;
    ::close(fd);
    errno = failure;
}

bool InProc(int folder)
{
    struct statfs fs;
    return ::fstatfs(folder, &fs) == 0 && fs.f_type == PROC_FILE_SYSTEM;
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

// What a failure comes to once its message is written:
// return Failed(Fail(error, ...)).
Reach Failed(bool)
{
    return Reach::FAILED;
}

} // namespace

void GiveToFolderOwner(int made, const struct stat &folder)
{
    if (::geteuid() != 0 || folder.st_uid == 0 || Exposed(folder))
        return;
    int ignored = ::fchownat(made, "", folder.st_uid, folder.st_gid,
                             AT_EMPTY_PATH);
    (void)ignored;
}

// The one trust rule.  Whoever may write a folder may have put what lies in
// it there: it is used only when that can be nobody but the caller, root
// or, in a folder that nobody else may write, that folder's owner.  Each
// opening adds what it needs.
Reach Place::Admit(Opening what, const struct stat &st, const char *named,
                   Error *error) const
{
    static const char NOT_FOLLOWING[] = "not following the symbolic link ";
    static const char LINKED[] = "%s%u names: another user may have linked "
                                 "it there";
    const uid_t owner = st.st_uid;
    const bool trusted = OwnedByCallerOrRoot(owner) || !Exposed(held_);
    const bool regular = S_ISREG(st.st_mode);
    char reason[200];
    switch (what) {
    case Opening::FOLDER:
        if (!trusted)
            return Failed(FailPlanted(error, named, "the folder ", path_,
                                      owner, held_));
        return Reach::THERE;
    case Opening::LINK:
        // The kernel's rule for links in sticky folders, applied whatever
        // its settings: the caller's or root's.  With no other name, since
        // another user may hard-link anyone's link into their folder; and
        // root's only where nobody else may have moved or linked it, in no
        // folder that others may write or a third user owns.
        if (!S_ISLNK(st.st_mode) && !trusted)
            return Failed(FailPlanted(error, named, path_, st, held_));
        if (!S_ISLNK(st.st_mode))
            return Failed(FailWhatItIs(error, named, "", path_,
                                       " is not a folder", st));
        if (!OwnedByCallerOrRoot(owner))
            std::snprintf(reason, sizeof reason, ", owned by uid %u, not by "
                          "you or root", unsigned(owner));
        else if (st.st_nlink != 1)
            std::snprintf(reason, sizeof reason, LINKED, ", which has ",
                          unsigned(st.st_nlink));
        else if (owner == 0 && OthersMayWrite(held_))
            std::snprintf(reason, sizeof reason, ", owned by root in a folder "
                          "that others may write: another user may have "
                          "moved it there");
        else if (owner == 0 && !OwnedByCallerOrRoot(held_.st_uid))
            std::snprintf(reason, sizeof reason, ", owned by root in a folder "
                          "of uid %u", unsigned(held_.st_uid));
        else
            return Reach::THERE;
        return Failed(Refuse(error, named, NOT_FOLLOWING, path_, reason));
    case Opening::STATE:
    case Opening::STATE_UNDER_LOCK:
        // Where another user may have put it, a file with a second name may
        // be their link to anyone's file, root's own included: it is not
        // read, but taken for a missing one, which a change replaces with
        // a new file.
        if (regular && st.st_nlink != 1 && Exposed(held_))
            return Reach::MISSING;
        if (regular && trusted)
            return Reach::THERE;
        if (trusted)
            return Failed(FailWhatItIs(error, named, "not a regular file",
                                       nullptr, "", st));
        return Failed(FailPlanted(error, path_, nullptr, st, held_));
    case Opening::LOCK:
        // Whoever made it could hold it for ever; and the lock is written
        // (a change notes its temporary file in it), so a second name,
        // which may be a link to anyone's file, is refused.
        if (!trusted)
            return Failed(FailPlanted(error, named, "its lock file", nullptr,
                                      owner, held_));
        if (!regular)
            return Failed(FailWhatItIs(error, named, "its lock file is not a "
                                       "regular file", nullptr, "", st));
        if (st.st_nlink != 1) {
            std::snprintf(reason, sizeof reason, LINKED, "its lock file has ",
                          unsigned(st.st_nlink));
            return Failed(FailWhatItIs(error, named, reason, nullptr, "", st));
        }
        return Reach::THERE;
    case Opening::TEMPORARY:
        return Reach::THERE; // made, never examined
    case Opening::TRACE:
        // A regular file, a FIFO or a device of the caller's or root's,
        // with one name, and where another user may have put it, the
        // caller's own; or a file that this process has open already.
        if (openFile_)
            return Reach::THERE;
        if (!regular && !S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode))
            return Failed(FailWhatItIs(error, named, "not a file, a FIFO or "
                                       "a device", nullptr, "", st));
        if (!OwnedByCallerOrRoot(owner)) {
            std::snprintf(reason, sizeof reason, "owned by uid %u, not by "
                          "you or root", unsigned(owner));
            return Failed(Fail(error, named, reason));
        }
        if (st.st_nlink != 1) {
            std::snprintf(reason, sizeof reason, LINKED, "has ",
                          unsigned(st.st_nlink));
            return Failed(Fail(error, named, reason));
        }
        if (owner != ::geteuid() && Exposed(held_))
            return Failed(FailPlanted(error, named, "it", nullptr, owner,
                                      held_));
        return Reach::THERE;
    }
    return Failed(Fail(error, named, "cannot be used"));
}

Place::~Place()
{
    Hold(-1);
}

void Place::Hold(int next)
{
    if (folder_ >= 0 && !lent_)
        ::close(folder_);
    folder_ = next;
    lent_ = false;
}

void Place::LendTo(Place *to) const
{
    to->Hold(folder_);
    to->lent_ = true;
    to->held_ = held_;
    to->linked_ = linked_;
    to->openFile_ = openFile_;
    to->links_ = links_;
    to->nameAt_ = nameAt_;
    to->length_ = length_;
    std::memcpy(to->path_, path_, length_ + 1);
}

void Place::HandOver(Place *keeper)
{
    LendTo(keeper);
    keeper->lent_ = lent_;
    lent_ = true;
}

// The walk's own steps are defined inline, here where all their callers
// are, as the functions of a file of its own would be.
inline Place::Component Place::ComponentAt(std::size_t at) const
{
    Component c = {at, at, length_};
    while (path_[c.name] == '/')
        c.name++;
    const void *slash = std::memchr(path_ + c.name, '/', length_ - c.name);
    if (slash)
        c.end = std::size_t(static_cast<const char *>(slash) - path_);
    return c;
}

// The name's component, its folder already held: the name is all of it.
inline Place::Component Place::NameComponent() const
{
    Component c = ComponentAt(nameAt_);
    c.start = c.name;
    return c;
}

// Component c of the path as a name of its own, in the folder reached so
// far, for as long as it lives; meanwhile the path ends with it.
class Place::ComponentName {
public:
    ComponentName(Place *place, const Component &c)
        : at(place->folder_), name(place->path_ + c.name),
          end_(place->path_[c.end]), saved_(end_)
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

// Opens the link at component c when the rule trusts it, examined through
// a handle of its own, so that what is checked is what is read.  Returns
// that handle, or -1.
int Place::OpenTrustedLink(const Component &c, const char *named,
                           Error *error)
{
    ComponentName component(this, c);
    int link = ::openat(component.at, component.name,
                        O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (link < 0) {
        FailErrnoIn(error, named, "cannot open its folder", held_);
        return -1;
    }
    struct stat st;
    if (::fstat(link, &st) != 0) {
        FailErrno(error, named, "cannot examine its folder");
    } else if (Admit(Opening::LINK, st, named, error) == Reach::THERE) {
        if (++links_ <= MAX_LINKS)
            return link;
        errno = ELOOP;
        FailErrno(error, named, ASKS[std::size_t(Opening::LINK)].failing);
    }
    ::close(link);
    return -1;
}

// Replaces the link at component c of the path by its target.  An absolute
// target starts over from the root, a relative one from the folder that
// holds the link.
bool Place::FollowLink(const Component &c, const char *named, Error *error)
{
    int link = OpenTrustedLink(c, named, error);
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
    const std::size_t restLength = length_ - c.end;
    if (keep + length + restLength >= sizeof path_)
        return Fail(error, named, "path too long");
    std::memmove(path_ + keep + length, path_ + c.end, restLength + 1);
    std::memcpy(path_ + keep, target, length);
    length_ = keep + length + restLength;
    if (absolute)
        Hold(-1);
    return true;
}

// Makes the folder that component c names, in the folder reached so far,
// and opens it: private, and the caller's unless it was swapped meanwhile.
// Root makes one in another user's folder as that user, so that it is
// theirs from the start: nothing is handed over afterwards, to whatever
// may have been swapped in under its name.  Where root cannot act as that
// user, it makes nothing, since a folder of root's there would lock the
// user out of their own.
int Place::MakeFolder(const Component &c, const char **doing)
{
    ComponentName component(this, c);
    const struct stat &parent = held_;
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
inline int Place::OpenFolder(const Component &c, bool makeFolders,
                      const char **doing)
{
    int folder;
    {
        ComponentName component(this, c);
        folder = ::openat(component.at, component.name, SEARCH);
    }
    *doing = ASKS[std::size_t(Opening::FOLDER)].failing;
    if (folder < 0 && errno == ENOENT && makeFolders) {
        *doing = "cannot create its folder";
        folder = MakeFolder(c, doing);
    }
    return folder;
}

// Holds the folder that the path starts from: the root, or the current
// folder.
bool Place::HoldStart(const char *named, Error *error)
{
    Hold(::openat(AT_FDCWD, path_[0] == '/' ? "/" : ".", SEARCH));
    if (folder_ < 0)
        return FailErrno(error, named, "cannot open its folder");
    if (::fstat(folder_, &held_) != 0)
        return FailErrno(error, named, "cannot examine its folder");
    return true;
}

// Walks the path from component `at` on, one folder at a time, to the
// folder that holds its last component.  Each folder on the way is
// examined through the handle that holds it, and entered only when the
// rule admits it.
Reach Place::Walk(std::size_t at, bool makeFolders, const char *named,
                  Error *error)
{
    for (;;) {
        if (folder_ < 0 && !HoldStart(named, error))
            return Reach::FAILED;
        Component c = ComponentAt(at);
        std::size_t next = c.end;
        while (path_[next] == '/')
            next++;
        if (c.name == c.end || path_[next] == '\0') {
            // The file's own name; a trailing slash is dropped.
            if (c.name == c.end)
                return Failed(Fail(error, named, "no file name"));
            path_[c.end] = '\0';
            length_ = c.end;
            nameAt_ = c.name;
            return Reach::THERE;
        }
        const char *doing;
        int folder = OpenFolder(c, makeFolders, &doing);
        if (folder < 0 && errno == ENOTDIR) {
            if (!FollowLink(c, named, error))
                return Reach::FAILED;
            at = folder_ >= 0 ? c.start : 0;
            continue;
        }
        if (folder < 0 && errno == ENOENT && !makeFolders)
            return Reach::MISSING;
        if (folder < 0)
            return Failed(FailErrnoIn(error, named, doing, held_));
        struct stat st;
        if (::fstat(folder, &st) != 0) {
            CloseAfterFailure(folder);
            return Failed(FailErrno(error, named, "cannot examine its folder"));
        }
        Reach admitted;
        {
            ComponentName upTo(this, c);
            admitted = Admit(Opening::FOLDER, st, named, error);
        }
        if (admitted != Reach::THERE) {
            ::close(folder);
            return admitted;
        }
        Hold(folder);
        held_ = st;
        at = next;
    }
}

Reach Place::Find(const char *named, bool makeFolders, Error *error)
{
    length_ = std::strlen(named);
    if (length_ >= sizeof path_)
        return Failed(Fail(error, named, "path too long"));
    std::memcpy(path_, named, length_ + 1);
    return Walk(0, makeFolders, named, error);
}

// Follows the link at the file's own name, as far as it leads, by the
// walk's rules.
Reach Place::FollowName(const char *named, Error *error)
{
    Component c = NameComponent();
    if (!FollowLink(c, named, error))
        return Reach::FAILED;
    linked_ = true;
    return Walk(folder_ >= 0 ? c.name : 0, false, named, error);
}

Reach Place::Examine(const char *named, struct stat *st, Error *error)
{
    for (;;) {
        if (::fstatat(folder_, Name(), st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && !linked_)
                return Reach::MISSING;
            return Failed(FailErrnoIn(error, named,
                                      linked_ ? "symbolic link to nothing "
                                                "usable"
                                              : "cannot examine",
                                      held_));
        }
        if (!S_ISLNK(st->st_mode))
            return Reach::THERE;
        const Reach followed = FollowName(named, error);
        if (followed == Reach::MISSING) {
            errno = ENOENT;
            return Failed(FailErrno(error, named,
                                    "symbolic link to nothing usable"));
        }
        if (followed != Reach::THERE)
            return followed;
    }
}

// A link in /proc to a file that this process has open (/dev/stderr leads
// to one) names no path that could be walked: once trusted, it is opened by
// the kernel, which gives the open file itself.  Nobody can place anything
// in /proc, and the file is already this process's own.  Returns a handle
// on it, examined into st, or -1.
int Place::OpenOpenFile(const char *named, struct stat *st, Error *error)
{
    int link = OpenTrustedLink(NameComponent(), named, error);
    if (link < 0)
        return -1;
    ::close(link);
    int handle = ::openat(folder_, Name(), O_PATH | O_CLOEXEC);
    if (handle < 0 || ::fstat(handle, st) != 0) {
        FailErrno(error, named, "cannot open");
        if (handle >= 0)
            ::close(handle);
        return -1;
    }
    openFile_ = true;
    return handle;
}

// Opens what handle, for name in the folder, refers to with flags, without
// looking the name up again, so that what was examined is what is opened:
// through /proc, which opens the very file that the handle holds; where
// /proc is not mounted, by name, kept only when it is that same file.
int Place::Reopen(const char *name, int handle, int flags) const
{
    char proc[32] = "/proc/self/fd/";
    FormatValue(handle, proc + std::strlen(proc));
    int fd = ::openat(AT_FDCWD, proc, flags | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    fd = ::openat(folder_, name, flags | O_NOFOLLOW | O_CLOEXEC);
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

Reach Place::Open(Opening what, const char *name, int flags,
                  const char *named, int *fd, struct stat *st, Error *error)
{
    const Asks &asks = ASKS[std::size_t(what)];
    *fd = -1;
    for (;;) {
        const char *at = name ? name : Name();
        int opened = -1;
        if (asks.existing) {
            const bool atOnce = asks.atOnce && !Exposed(held_);
            opened = ::openat(folder_, at,
                              (atOnce ? flags : O_PATH) | O_NOFOLLOW |
                                  O_CLOEXEC);
            // A link at the name: opened at once, it fails with ELOOP; a
            // handle (O_PATH) opens the link itself.
            bool link = opened < 0 && errno == ELOOP && atOnce;
            if (opened >= 0 && ::fstat(opened, st) != 0) {
                CloseAfterFailure(opened);
                return Failed(FailErrno(error, named, "cannot examine"));
            }
            if (opened >= 0 && S_ISLNK(st->st_mode)) {
                ::close(opened);
                opened = -1;
                link = true;
            }
            if (link && asks.follows && asks.takesOpenFile && InProc(folder_)) {
                opened = OpenOpenFile(named, st, error);
                if (opened < 0)
                    return Reach::FAILED;
            } else if (link && asks.follows) {
                const Reach followed = FollowName(named, error);
                if (followed != Reach::THERE)
                    return followed;
                continue;
            } else if (link && !atOnce) {
                // Examined as what it is, a link, which the rule refuses.
                return Admit(what, *st, named, error);
            } else if (opened < 0 && (errno != ENOENT || !asks.makes)) {
                if (errno == ENOENT)
                    return Reach::MISSING;
                return Failed(FailErrnoIn(error, named, asks.failing, held_));
            }
            if (opened >= 0) {
                const Reach admitted = Admit(what, *st, named, error);
                if (admitted != Reach::THERE || atOnce) {
                    if (admitted == Reach::THERE)
                        *fd = opened;
                    else
                        ::close(opened);
                    return admitted;
                }
                *fd = Reopen(at, opened, flags);
                if (*fd >= 0) {
                    ::close(opened);
                    return Reach::THERE;
                }
                CloseAfterFailure(opened);
                char reason[200];
                std::snprintf(reason, sizeof reason, "%s: %s", asks.failing,
                              std::strerror(errno));
                return Failed(FailWhatItIs(error, named, reason, nullptr, "",
                                           *st));
            }
        }
        // Nothing stands at the name: made there, but not at the end of a
        // link, which would not be replaced.
        if (!name && linked_)
            return Reach::MISSING;
        *fd = ::openat(folder_, at,
                       flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       0600);
        if (*fd >= 0)
            return Reach::MADE;
        if (errno != EEXIST || !asks.existing) {
            // errno stays the open's: a caller may try another name.
            const int failure = errno;
            FailErrnoIn(error, named, asks.failing, held_);
            errno = failure;
            return Reach::FAILED;
        }
        // Made meanwhile: examined as it is.
    }
}

} // namespace desktop
