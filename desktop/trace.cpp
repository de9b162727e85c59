// The trace of the platform calls (trace.h).
#include "trace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../settings/os2api.h"
#include "walk.h"

namespace desktop {

namespace {

// Whether the trace st, in folder, may be written: a regular file, a FIFO
// or a device of the caller's or root's, with no other name, and where
// another user may have put it (see Exposed), the caller's own.
bool IsTrustedTrace(const struct stat &st, const struct stat &folder,
                    const char *path, Error *error)
{
    char reason[100];
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode))
        return FailWhatItIs(error, path, "not a file, a FIFO or a device",
                            nullptr, "", st);
    if (!OwnedByCallerOrRoot(st.st_uid)) {
        std::snprintf(reason, sizeof reason,
                      "owned by uid %u, not by you or root",
                      unsigned(st.st_uid));
        return Fail(error, path, reason);
    }
    if (st.st_nlink != 1) {
        std::snprintf(reason, sizeof reason,
                      "has %u names: another user may have linked it there",
                      unsigned(st.st_nlink));
        return Fail(error, path, reason);
    }
    if (Exposed(folder) && st.st_uid != ::geteuid())
        return FailPlanted(error, path, "it", nullptr, st.st_uid, folder);
    return true;
}

// Opens the trace by the walk's rules, as the state file is reached; its
// own name may be the caller's or root's link (/dev/stderr is one).  What
// is there is examined before it is opened, and must be trusted as above,
// but a file that this process has open already, reached through /proc,
// is its own whatever it is.  A missing trace is made, exclusively and
// private; nothing that exists is opened to be created.
int OpenTrace(const char *path, Error *error)
{
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    Place place;
    if (!FindFolder(path, false, &place, error))
        return -1;
    // Made only in its own folder, where it is missing: not at the end of
    // a link, nor in a folder that is missing on the way.
    bool creatable = !place.missing;
    for (;;) {
        struct stat st;
        int handle = OpenHandle(&place, &st, true, path, error);
        if (handle >= 0) {
            int fd = -1;
            if ((place.openFile ||
                 IsTrustedTrace(st, place.held, path, error)) &&
                (fd = Reopen(place.folder, place.Name(), handle, flags)) < 0)
                FailErrno(error, path, "cannot open");
            ::close(handle);
            return fd;
        }
        if (!place.missing)
            return -1;
        if (creatable && !place.linked) {
            int fd = OpenNew(place, place.Name(), flags);
            if (fd >= 0 || errno != EEXIST) {
                if (fd < 0)
                    FailErrnoIn(error, path, "cannot open", place.held);
                return fd;
            }
            place.missing = false; // made meanwhile: examined as it is
            continue;
        }
        errno = ENOENT;
        FailErrno(error, path, "cannot open");
        return -1;
    }
}

// A trace that cannot be written is said once a process, on standard error,
// and the run goes on without it.
void TellOnce(const Error &error)
{
    static std::atomic<bool> told(false);
    if (told.exchange(true))
        return;
    char line[sizeof error.message + 40];
    int n = std::snprintf(line, sizeof line, "KALVERON_TRACE: %s\n",
                          error.message);
    if (n > 0) {
        ssize_t ignored = ::write(
            STDERR_FILENO, line, std::min(std::size_t(n), sizeof line - 1));
        (void)ignored;
    }
}

} // namespace

TraceLine::TraceLine(const Environment &environment) : file_(environment.trace)
{
    if (file_ && !*file_)
        file_ = nullptr;
}

void TraceLine::Add(const char *format, ...)
{
    if (!file_)
        return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text_ + used_, sizeof text_ - used_, format, args);
    va_end(args);
    // A line too long for the buffer is cut, and keeps its line end.
    if (n > 0)
        used_ += std::min(std::size_t(n), sizeof text_ - used_ - 1);
}

void TraceLine::Bytes(const void *bytes, std::size_t length)
{
    if (!file_)
        return;
    const BYTE *b = static_cast<const BYTE *>(bytes);
    for (std::size_t i = 0; i < length; i++)
        Add(i == 0 ? "%02x" : " %02x", b[i]);
}

void TraceLine::Buffer(const void *p, std::size_t length, bool input)
{
    if (!p) {
        Add("NULL");
        return;
    }
    Add("%s[%zu]", input ? "in" : "out", length);
    if (input && length > 0) {
        Add("=");
        Bytes(p, length);
    }
}

void TraceLine::Emit()
{
    if (!file_)
        return;
    text_[used_] = '\n';
    Error error;
    int fd = OpenTrace(file_, &error);
    if (fd < 0) {
        TellOnce(error);
        return;
    }
    // The status flags that F_SETFL sets: O_APPEND kept, O_NONBLOCK off.
    if (::fcntl(fd, F_SETFL, O_APPEND) != -1) {
        ssize_t ignored = ::write(fd, text_, used_ + 1);
        (void)ignored;
    }
    ::close(fd);
}

} // namespace desktop
