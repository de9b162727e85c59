#include "refusal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace desktop {

namespace {

bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

// Hands put each byte of name as shown: bytes between single quotes, a
// quote itself as '\'', and runs of control bytes as $'...' with C escapes.
template <class Put>
void Show(const char *name, Put &put)
{
    const unsigned char *at = reinterpret_cast<const unsigned char *>(name);
    bool quoted = false;
    for (const unsigned char *p = at; *p; p++)
        quoted = quoted || IsControl(*p);
    if (!quoted) {
        for (; *at; at++)
            put(char(*at));
        return;
    }
    static const char LETTERS[] = "abtnvfr"; // \a is 7 ... \r is 13
    bool inQuotes = false, inEscapes = false;
    for (; *at; at++) {
        const unsigned char c = *at;
        if (IsControl(c) != inEscapes || (!inQuotes && !inEscapes)) {
            if (inQuotes || inEscapes)
                put('\'');
            inEscapes = IsControl(c);
            inQuotes = !inEscapes;
            if (inEscapes)
                put('$');
            put('\'');
        }
        if (!inEscapes && c == '\'') {
            put('\''), put('\\'), put('\''), put('\'');
        } else if (!inEscapes) {
            put(char(c));
        } else if (c >= 7 && c <= 13) {
            put('\\'), put(LETTERS[c - 7]);
        } else {
            put('\\');
            put(char('0' + (c >> 6)));
            put(char('0' + ((c >> 3) & 7)));
            put(char('0' + (c & 7)));
        }
    }
    put('\'');
}

std::size_t ShownLength(const char *name)
{
    std::size_t n = 0;
    auto count = [&](char) { n++; };
    Show(name, count);
    return n;
}

// Writes name's shown form at out, at most room bytes of it: when it is
// longer, its start and end with "..." between them.  Returns the end.
char *PutName(const char *name, std::size_t length, std::size_t room,
              char *out)
{
    static const char CUT[] = "...";
    const std::size_t mark = sizeof CUT - 1;
    if (room < mark)
        return out;
    const std::size_t tail = length > room ? (room - mark) / 2 : 0;
    const std::size_t head = length > room ? room - mark - tail : length;
    std::size_t i = 0;
    auto put = [&](char c) {
        if (i < head || i >= length - tail)
            *out++ = c;
        if (i + 1 == head && length > room) {
            std::memcpy(out, CUT, mark);
            out += mark;
        }
        i++;
    };
    Show(name, put);
    return out;
}

} // namespace

std::size_t ShowName(const char *name, char *out, std::size_t capacity)
{
    const std::size_t length = ShownLength(name);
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
    std::size_t room = sizeof error->message - 1 > fixed
                           ? sizeof error->message - 1 - fixed
                           : 0;
    const std::size_t fileLength = ShownLength(file);
    const std::size_t nameLength = name ? ShownLength(name) : 0;
    std::size_t fileRoom = fileLength, nameRoom = nameLength;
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
    if ((errno != EACCES && errno != EPERM) || folder.st_uid == geteuid())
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
    if (folder.st_mode & (S_IWGRP | S_IWOTH))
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

bool FailWhatItIs(Error *error, const char *file, const char *text,
                  const char *name, const char *rest, const struct stat &st)
{
    if (st.st_uid == geteuid())
        return Refuse(error, file, text, name, rest);
    char whose[200];
    std::snprintf(whose, sizeof whose, "%s: a %s of uid %u", rest, Kind(st),
                  unsigned(st.st_uid));
    return Refuse(error, file, text, name, whose);
}

const char *Kind(const struct stat &st)
{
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
