// Reaches a file by its path one folder at a time, as a program that root
// may run must: a symbolic link is followed only where no other user can
// have placed it, a missing folder is made only inside the one before it,
// and the file's folder is then held open, so that everything done to the
// file is done relative to it and nothing that another user swaps into the
// path afterwards leads a run elsewhere.  The state file and the trace are
// both reached this way.
#ifndef KALVERON_DESKTOP_WALK_H
#define KALVERON_DESKTOP_WALK_H

#include <cerrno>
#include <climits>
#include <cstddef>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "refusal.h"

namespace desktop {

// Closes fd after a failure, keeping the failure's errno for its message.
inline void CloseAfterFailure(int fd)
{
    const int failure = errno;
    ::close(fd);
    errno = failure;
}

// A file's folder, held open, and the file's name in it.
class Place {
public:
    Place() = default;
    ~Place();
    Place(const Place &) = delete;
    Place &operator=(const Place &) = delete;

    const char *Name() const { return path + nameAt; }
    // Holds next (or nothing, -1) in place of the folder held so far,
    // closing that one unless it was lent.
    void Hold(int next);

    int folder = -1;        // the folder reached so far, -1 at the start
    bool lent = false;      // folder is another place's, which closes it
    struct stat held;       // that folder, as it was when it was opened
    bool missing = false;   // a folder on the way, or the file, is not there
    bool linked = false;    // the file's own name was reached through a link
    bool openFile = false;  // the name is /proc's link to an open file
    unsigned links = 0;     // links followed so far
    std::size_t nameAt = 0; // where the file's name starts in path
    std::size_t length = 0; // of path
    // The path as walked, each link that was followed replaced by its
    // target: the file that messages name.
    char path[PATH_MAX];
};

// Makes to a copy of from that holds from's folder without closing it:
// from must outlive to's use of it.
void LendPlace(const Place &from, Place *to);

// Walks to the folder of the file that named names and holds it; a folder
// that is missing leaves place->missing set, or with makeFolders is made,
// the caller's and private (or, made by root in another user's folder,
// that folder's owner's).  A folder on the way that another user may have
// put there (see Exposed) is refused, naming them.
bool FindFolder(const char *named, bool makeFolders, Place *place,
                Error *error);

// Follows the link at the file's own name, as far as it leads, by the same
// rules; a folder missing on the way leaves place->missing set.
bool FollowName(Place *place, const char *named, Error *error);

// Opens a handle (O_PATH) on what the place's name names, following a link
// there by the walk's rules when follow is set, and examines it into st:
// nothing is opened for reading or writing, so a FIFO or a device does
// nothing yet.  Returns the handle, or -1: with place->missing set when
// nothing is there, else with error filled in.  A link in /proc to a file
// that this process has open is opened by the kernel, and leaves
// place->openFile set.
int OpenHandle(Place *place, struct stat *st, bool follow, const char *named,
               Error *error);

// Opens what handle, for name in folder, refers to with flags, without
// looking the name up again, so that what was examined is what is opened.
int Reopen(int folder, const char *name, int handle, int flags);

// Every other open of a name in a held folder goes through one of these
// two, so that each open of the simulated desktop stands in walk.cpp:
// name as it is there, with flags, never through a link ...
int OpenName(const Place &place, const char *name, int flags);
// ... or name made there, exclusively and private, only where it is
// missing, so that nothing that exists is opened to be created.
int OpenNew(const Place &place, const char *name, int flags);

// Whether a file or link owned by owner may be trusted by this process:
// the caller's or root's.
inline bool OwnedByCallerOrRoot(uid_t owner)
{
    return owner == 0 || owner == ::geteuid();
}

// Whether another user may have put what lies in folder there: others may
// write it, or, for a caller other than root, it belongs to a third user.
// Root acts in a user's own folder for that user.
inline bool Exposed(const struct stat &folder)
{
    return OthersMayWrite(folder) ||
           (!OwnedByCallerOrRoot(folder.st_uid) && ::geteuid() != 0);
}

// Whether what owner owns, lying in folder, may be taken as placed by the
// caller, root or the folder's owner.
inline bool Trusted(uid_t owner, const struct stat &folder)
{
    return OwnedByCallerOrRoot(owner) || !Exposed(folder);
}

// What a run by root makes where nothing stood, in another user's folder
// that nobody else may write, goes to that folder's owner, so that the
// owner can go on using it; elsewhere it stays root's.  made may be an
// O_PATH descriptor.
void GiveToFolderOwner(int made, const struct stat &folder);

} // namespace desktop

#endif
