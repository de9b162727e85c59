// What a failure of the simulated desktop says, built in one place: what
// failed, why, and, where another user placed it, whose it is.  Names are
// shown so that no byte of theirs can forge a line or reach a terminal,
// and are shortened in their middle, never the reason, to fit the message.
#ifndef KALVERON_DESKTOP_REFUSAL_H
#define KALVERON_DESKTOP_REFUSAL_H

#include <cstddef>

#include <sys/stat.h>
#include <sys/types.h>

namespace desktop {

struct Error {
    char message[720]; // "<file>: <reason>"
    bool broken;       // the file is there but holds no state: reset mends it
};

// Writes name into out (capacity bytes, the NUL included) as messages show
// it: as it is, or, when it holds control bytes, quoted as a shell reads it
// back ('a'$'\n''b').  Returns the length of the whole shown name, which is
// cut short when it is capacity or more.
std::size_t ShowName(const char *name, char *out, std::size_t capacity);

// Every message: "<file>: <text><name><rest>", with name, a second path
// (the link or folder refused), left out when null.  Returns false.
bool Refuse(Error *error, const char *file, const char *text,
            const char *name = nullptr, const char *rest = "");

// "<file>: <reason>", and "<file>: <doing>: <errno's text>".
bool Fail(Error *error, const char *file, const char *reason);
bool FailErrno(Error *error, const char *file, const char *doing);

// The same for something done inside folder: where the folder is another
// user's, a refusal by the kernel (EACCES, EPERM) also names them.
bool FailErrnoIn(Error *error, const char *file, const char *doing,
                 const struct stat &folder);

// Whether others than its owner may write folder, and so put anything in
// it under any name.
inline bool OthersMayWrite(const struct stat &folder)
{
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// What another user placed in a folder that others may write, or (for a
// caller other than root) in a folder of a third user's: "<what><name> is
// owned by uid N, in a folder that others may write; use a private folder".
bool FailPlanted(Error *error, const char *file, const char *what,
                 const char *name, uid_t owner, const struct stat &folder);

// The same of st, named as what it is: "the FIFO is owned by ...", or, with
// name, "the file <name> is owned by ...".
bool FailPlanted(Error *error, const char *file, const char *name,
                 const struct stat &st, const struct stat &folder);

// "<file>: <text><name><rest>", and when st is not the caller's, what it
// is and whose: "...: a FIFO of uid N".
bool FailWhatItIs(Error *error, const char *file, const char *text,
                  const char *name, const char *rest, const struct stat &st);

// What st is, in a word: "file", "folder", "FIFO", "device", ...
const char *Kind(const struct stat &st);

} // namespace desktop

#endif
