/*
 * Builds the one-line messages that an Error carries when the state file or something around it
 * cannot be used. The Fail functions choose the wording, adding the errno text, the kind of file
 * or the owning uid, and all end in Refuse, which fits the parts into the fixed message buffer.
 * Names are first measured in their shown form, then written, shortened in the middle when room is
 * short. Refuse returns false, and the others pass that on, so a caller can fail and return in one
 * statement.
 */
#include "refusal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "../settings/words.h"

namespace desktop {

namespace {

// Writes name's shown form at out, at most room bytes of it: when it is
// longer, its start and end with "..." between them.  Returns the end.
char *PutName(const char *name, std::size_t length, std::size_t room,
              char *out)
{
    static const char CUT[] = "...";
    const std::size_t mark = sizeof CUT - 1;
    if (length <= room) {
        ShowNamePart(name, 0, length, out);
        return out + length;
    }
    if (room < mark)
        return out;
    // The head takes the odd byte: a room of 20 gives a tail of 8 and a head of 9, which with the
    // 3 dots fill it exactly.
    const std::size_t tail = (room - mark) / 2, head = room - mark - tail;
    ShowNamePart(name, 0, head, out);
    std::memcpy(out + head, CUT, mark);
    ShowNamePart(name, length - tail, tail, out + head + mark);
    return out + room;
}

} // namespace

// Returns the full shown length even when the name was cut, so a result of capacity or more tells
// the caller that it did not fit. With a capacity of 0 nothing is written.
std::size_t ShowName(const char *name, char *out, std::size_t capacity)
{
    const std::size_t length = ShowNamePart(name, 0, 0, nullptr);
    if (capacity == 0)
        return length;
    *PutName(name, length, length < capacity ? length : capacity - 1, out) =
        '\0';
    return length;
}

// The texts are this program's own and short; the names are another's and
// any length, so they are what gives way: each keeps at least half the
// room left, and one that needs less leaves the rest to the other.
bool Refuse(Error *error, const char *file, const char *text,
            const char *name, const char *rest)
{
    const std::size_t textLength = std::strlen(text);
    const std::size_t restLength = std::strlen(rest);
    const std::size_t fixed = 2 + textLength + restLength;
    // The comparison comes before the subtraction because these are unsigned: a negative room
    // would wrap to a huge one.
    std::size_t room = sizeof error->message - 1 > fixed
                           ? sizeof error->message - 1 - fixed
                           : 0;
    const std::size_t fileLength = ShowNamePart(file, 0, 0, nullptr);
    const std::size_t nameLength = name ? ShowNamePart(name, 0, 0, nullptr) : 0;
    std::size_t fileRoom = fileLength, nameRoom = nameLength;
    // With a room of 100, names of 30 and 200 get 30 and 70, and two of 200 get 50 each.
    if (fileLength + nameLength > room) {
        if (!name || nameLength <= room / 2)
            fileRoom = room - nameRoom;
        else if (fileLength <= room / 2)
            nameRoom = room - fileRoom;
        else
            fileRoom = room / 2, nameRoom = room - fileRoom;
    }
    char *out = error->message;
    out = PutName(file, fileLength, fileRoom, out);
    *out++ = ':';
    *out++ = ' ';
    std::memcpy(out, text, textLength);
    out += textLength;
    if (name)
        out = PutName(name, nameLength, nameRoom, out);
    std::memcpy(out, rest, restLength + 1);
    // Without this mark StateFailure leaves out the advice to reset, so a caller that wants it
    // must set broken afterwards.
    error->broken = false;
    return false;
}

bool Fail(Error *error, const char *file, const char *reason)
{
    return Refuse(error, file, reason);
}

bool FailErrno(Error *error, const char *file, const char *doing)
{
    char reason[200];
    std::snprintf(reason, sizeof reason, "%s: %s", doing,
                  std::strerror(errno));
    return Fail(error, file, reason);
}

bool FailErrnoIn(Error *error, const char *file, const char *doing,
                 const struct stat &folder)
{
    // The folder's owner explains only a denied permission, and only when it is another user.
    // geteuid leaves errno alone, so the text below still describes the failed call.
    if ((errno != EACCES && errno != EPERM) ||
        folder.st_uid == ::geteuid())
        return FailErrno(error, file, doing);
    char reason[260];
    std::snprintf(reason, sizeof reason, "%s: %s, in a folder of uid %u",
                  doing, std::strerror(errno), unsigned(folder.st_uid));
    return Fail(error, file, reason);
}

bool FailPlanted(Error *error, const char *file, const char *what,
                 const char *name, uid_t owner, const struct stat &folder)
{
    char rest[200];
    if (OthersMayWrite(folder))
        std::snprintf(rest, sizeof rest,
                      " is owned by uid %u, in a folder that others may "
                      "write; use a private folder", unsigned(owner));
    else
        std::snprintf(rest, sizeof rest,
                      " is owned by uid %u, in a folder of uid %u; use a "
                      "private folder", unsigned(owner),
                      unsigned(folder.st_uid));
    return Refuse(error, file, what, name, rest);
}

bool FailPlanted(Error *error, const char *file, const char *name,
                 const struct stat &st, const struct stat &folder)
{
    char what[40];
    // The space is added only before a name; without one, the rest supplies its own.
    std::snprintf(what, sizeof what, name ? "the %s " : "the %s", Kind(st));
    return FailPlanted(error, file, what, name, st.st_uid, folder);
}

bool FailWhatItIs(Error *error, const char *file, const char *text,
                  const char *name, const char *rest, const struct stat &st)
{
    if (st.st_uid == ::geteuid())
        return Refuse(error, file, text, name, rest);
    char whose[200];
    std::snprintf(whose, sizeof whose, "%s: a %s of uid %u", rest, Kind(st),
                  unsigned(st.st_uid));
    return Refuse(error, file, text, name, whose);
}

const char *Kind(const struct stat &st)
{
    // The kinds are values under a mask, not single bits: a socket's value contains the bit of a
    // regular file, so they must be compared whole.
    switch (st.st_mode & S_IFMT) {
    case S_IFREG:
        return "file";
    case S_IFDIR:
        return "folder";
    case S_IFIFO:
        return "FIFO";
    case S_IFCHR:
    case S_IFBLK:
        return "device";
    case S_IFSOCK:
        return "socket";
    case S_IFLNK:
        return "symbolic link";
    }
    return "file of an unknown kind";
}

} // namespace desktop
