#include "command_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char CHECK_USAGE[] = "Usage: kalvchk [--] FILE... (- reads standard input)\n";

/* A command file is a regular file or a pipe.  A device is never read,
 * since one such as /dev/zero has no end, and a FIFO is opened without
 * waiting for a writer: with none, it reads as empty.  The kind is looked
 * at before the open, so that no device is opened, and again after it,
 * since the name may lead elsewhere by then. */
static const char *Refusal(const struct stat &st)
{
    /* A folder fails its read, as the C library tells it. */
    if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISDIR(st.st_mode))
        return 0;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "a device, not a command file";
    return "not a regular file or a pipe";
}

FILE *OpenCommandFile(const char *name, const char **refusal)
{
    struct stat st;
    int fd, flags;
    FILE *file;

    *refusal = 0;
    if (stat(name, &st) != 0)
        return 0;
    if ((*refusal = Refusal(st)) != 0)
        return 0;
    fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    if (fstat(fd, &st) != 0 || (*refusal = Refusal(st)) != 0 ||
        (flags = fcntl(fd, F_GETFL)) == -1 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 ||
        (file = fdopen(fd, "rb")) == 0) {
        const int failure = errno;
        close(fd);
        errno = failure;
        return 0;
    }
    return file;
}
