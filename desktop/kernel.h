// The simulated desktop's system calls, each made through the C library's
// one entry for them all: a run then binds that one symbol, where calling
// each by its own function binds one for each, and the dynamic loader's
// binding of a symbol costs a run more than walking a folder does.  Each
// answers as the C library's function of its name: -1 with errno set.
// Only on x86-64 is every one of them a call of its own there, with the
// kernel's struct stat the C library's; elsewhere, or with
// KALVERON_LIBC_CALLS defined, they are the C library's own functions.
#ifndef KALVERON_DESKTOP_KERNEL_H
#define KALVERON_DESKTOP_KERNEL_H

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio> // renameat

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace desktop {
namespace kernel {

#if defined(__x86_64__) && defined(__linux__) && !defined(KALVERON_LIBC_CALLS)

inline int openat(int folder, const char *name, int flags, mode_t mode = 0)
{
    return int(::syscall(SYS_openat, folder, name, flags, mode));
}
inline int close(int fd) { return int(::syscall(SYS_close, fd)); }
inline ssize_t read(int fd, void *buffer, std::size_t length)
{
    return ::syscall(SYS_read, fd, buffer, length);
}
inline ssize_t write(int fd, const void *buffer, std::size_t length)
{
    return ::syscall(SYS_write, fd, buffer, length);
}
inline int fstat(int fd, struct stat *st)
{
    return int(::syscall(SYS_fstat, fd, st));
}
inline int fstatat(int folder, const char *name, struct stat *st, int flags)
{
    return int(::syscall(SYS_newfstatat, folder, name, st, flags));
}
inline int fstatfs(int fd, struct statfs *fs)
{
    return int(::syscall(SYS_fstatfs, fd, fs));
}
inline ssize_t readlinkat(int folder, const char *name, char *target,
                          std::size_t length)
{
    return ::syscall(SYS_readlinkat, folder, name, target, length);
}
inline int mkdirat(int folder, const char *name, mode_t mode)
{
    return int(::syscall(SYS_mkdirat, folder, name, mode));
}
inline int unlinkat(int folder, const char *name, int flags)
{
    return int(::syscall(SYS_unlinkat, folder, name, flags));
}
inline int renameat(int from, const char *name, int to, const char *as)
{
    return int(::syscall(SYS_renameat, from, name, to, as));
}
inline int fchmod(int fd, mode_t mode)
{
    return int(::syscall(SYS_fchmod, fd, mode));
}
inline int fchown(int fd, uid_t owner, gid_t group)
{
    return int(::syscall(SYS_fchown, fd, owner, group));
}
inline int fchownat(int folder, const char *name, uid_t owner, gid_t group,
                    int flags)
{
    return int(::syscall(SYS_fchownat, folder, name, owner, group, flags));
}
inline int fcntl(int fd, int command, long argument)
{
    return int(::syscall(SYS_fcntl, fd, command, argument));
}
inline int flock(int fd, int operation)
{
    return int(::syscall(SYS_flock, fd, operation));
}
// The kernel's signal set is its 64 signals, not the C library's 1024.
inline int ppoll(const struct timespec *timeout, const sigset_t *mask)
{
    return int(::syscall(SYS_ppoll, nullptr, 0, timeout, mask, 64 / 8));
}
inline uid_t geteuid() { return uid_t(::syscall(SYS_geteuid)); }
inline gid_t getegid() { return gid_t(::syscall(SYS_getegid)); }
inline void setfsuid(uid_t fsuid) { ::syscall(SYS_setfsuid, fsuid); }
inline void setfsgid(gid_t fsgid) { ::syscall(SYS_setfsgid, fsgid); }

#else

using ::close;
using ::fchmod;
using ::fchown;
using ::fchownat;
using ::flock;
using ::fstat;
using ::fstatat;
using ::fstatfs;
using ::getegid;
using ::geteuid;
using ::mkdirat;
using ::openat;
using ::read;
using ::readlinkat;
using ::renameat;
using ::unlinkat;
using ::write;
inline int fcntl(int fd, int command, long argument)
{
    return ::fcntl(fd, command, argument);
}
inline int ppoll(const struct timespec *timeout, const sigset_t *mask)
{
    return ::ppoll(nullptr, 0, timeout, mask);
}
inline void setfsuid(uid_t fsuid) { ::setfsuid(fsuid); }
inline void setfsgid(gid_t fsgid) { ::setfsgid(fsgid); }

#endif

// Closes fd after a failure, keeping the failure's errno for its message.
// Only a failure reads or sets errno: a run that fails nothing binds no
// symbol for it.
inline void CloseAfterFailure(int fd)
{
    const int failure = errno;
    close(fd);
    errno = failure;
}

} // namespace kernel
} // namespace desktop

#endif
