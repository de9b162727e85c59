// Reaches a file by its path one folder at a time, as a program that root
// may run must: a symbolic link is followed only where no other user can
// have placed it, a missing folder is made only inside the one before it,
// and the file's folder is then held open, so that everything done to the
// file is done relative to it and nothing that another user swaps into the
// path afterwards leads a run elsewhere.  Every open of the simulated
// desktop goes through Place::Open, told what it opens, and everything it
// finds on the way or at a name answers to one trust rule, Place::Admit.
#ifndef KALVERON_DESKTOP_WALK_H
#define KALVERON_DESKTOP_WALK_H

#include <climits>
#include <cstddef>

#include <sys/stat.h>
#include <sys/types.h>

#include "refusal.h"

namespace desktop {

// What is opened, or found on the way: each asks of the one trust rule
// what it needs of what stands at a name.
enum class Opening {
    FOLDER,           // a folder on the way, entered
    LINK,             // a symbolic link on the way, followed
    STATE,            // the state file, read; a link at its name followed
    STATE_UNDER_LOCK, // the state file, its name followed already: read
                      // under the lock, beside which it must stay
    LOCK,             // the lock file beside it, opened or made
    TEMPORARY,        // a new file beside it, made where nothing stands
    TRACE,            // the trace, appended to, or made where it is missing
};

// What a walk or an open came to.
enum class Reach {
    THERE,   // the folder is held, the file open (or, examined, usable)
    MADE,    // nothing stood at the name: the file was made
    MISSING, // a folder on the way, or the file, is not there
    FAILED,  // refused or failed, and the error says why
};

// A file's folder, held open, and the file's name in it.
class Place {
public:
    Place() = default;
    ~Place();
    Place(const Place &) = delete;
    Place &operator=(const Place &) = delete;

    // Walks to the folder of the file that named names and holds it; a
    // folder that is missing is MISSING, or with makeFolders is made, the
    // caller's and private (or, made by root in another user's folder, that
    // folder's owner's).
    Reach Find(const char *named, bool makeFolders, Error *error);

    // Examines what the file's name leads to into st, a link there followed
    // by the walk's rules: THERE, or MISSING where nothing stands at a name
    // that no link led to.
    Reach Examine(const char *named, struct stat *st, Error *error);

    // Opens name (null: the file's own name) in the folder for what, with
    // flags: examined first (through a handle that opens nothing, so that
    // a FIFO or a device does nothing yet) unless what is read may be
    // opened at once where nobody else may write the folder, then admitted
    // by the rule, then opened without looking the name up again.  What
    // makes its file makes it only where nothing stands, exclusively and
    // private, so that nothing that exists is opened to be created.  named
    // names the file in messages.  Puts the descriptor in *fd, and what was
    // opened, unless it was made, in *st.
    Reach Open(Opening what, const char *name, int flags, const char *named,
               int *fd, struct stat *st, Error *error);

    // The one trust rule: whether st, at a name in the folder (or, for a
    // folder or link on the way, at the walk's next step), may be used for
    // what.  THERE, or MISSING for what is taken for a missing file.
    Reach Admit(Opening what, const struct stat &st, const char *named,
                Error *error) const;

    // Makes to a place that holds this one's folder without closing it:
    // this must outlive to's use of it.
    void LendTo(Place *to) const;
    // Hands the folder to keeper, which closes it, and borrows it back.
    void HandOver(Place *keeper);

    const char *Name() const { return path_ + nameAt_; }
    // The path as walked, each link that was followed replaced by its
    // target: the file that messages name.
    const char *Path() const { return path_; }
    int Folder() const { return folder_; }
    // The held folder, as it was when it was opened.
    const struct stat &Held() const { return held_; }
    // Whether the file's own name was reached through a link.
    bool Linked() const { return linked_; }

private:
    // Where a component of path_ lies: from its leading slashes (start)
    // through its name (name) to its end.
    struct Component {
        std::size_t start, name, end;
    };
    class ComponentName;

    void Hold(int next);
    Component ComponentAt(std::size_t at) const;
    Component NameComponent() const;
    bool HoldStart(const char *named, Error *error);
    Reach Walk(std::size_t at, bool makeFolders, const char *named,
               Error *error);
    int OpenFolder(const Component &c, bool makeFolders, const char **doing);
    int MakeFolder(const Component &c, const char **doing);
    int OpenTrustedLink(const Component &c, const char *named, Error *error);
    bool FollowLink(const Component &c, const char *named, Error *error);
    Reach FollowName(const char *named, Error *error);
    int OpenOpenFile(const char *named, struct stat *st, Error *error);
    int Reopen(const char *name, int handle, int flags) const;

    int folder_ = -1;        // the folder reached so far, -1 at the start
    bool lent_ = false;      // folder_ is another place's, which closes it
    struct stat held_;       // that folder, as it was when it was opened
    bool linked_ = false;    // the file's own name was reached through a link
    bool openFile_ = false;  // the name is /proc's link to an open file
    unsigned links_ = 0;     // links followed so far
    std::size_t nameAt_ = 0; // where the file's name starts in path_
    std::size_t length_ = 0; // of path_
    char path_[PATH_MAX];
};

// What a run by root makes where nothing stood, in another user's folder
// that nobody else may write, goes to that folder's owner, so that the
// owner can go on using it; elsewhere it stays root's.  made may be an
// O_PATH descriptor.
void GiveToFolderOwner(int made, const struct stat &folder);

} // namespace desktop

#endif
