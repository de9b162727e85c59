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

// Opens the trace by the walk's rules, as the state file is reached; its
// own name may be the caller's or root's link (/dev/stderr is one).  What
// is there is examined before it is opened and admitted by the trust
// rule; a missing trace is made, exclusively and private.
int OpenTrace(const char *path, Error *error)
{
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    Place place;
    Reach reached = place.Find(path, false, error);
    int fd = -1;
    struct stat st;
    if (reached == Reach::THERE)
        reached = place.Open(Opening::TRACE, nullptr, flags, path, &fd, &st,
                             error);
    if (reached == Reach::MISSING) {
        // Made only in its own folder: not at the end of a link, nor in a
        // folder that is missing on the way.
        errno = ENOENT;
        FailErrno(error, path, "cannot open");
    }
    return fd;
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
