/* Runs a command and prints its peak resident set size in KiB.  Built
 * static, so that the little memory it had itself before the exec, which the
 * kernel counts into the child's peak, is the same tiny amount for every
 * command measured. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

int main(int argc, char *argv[])
{
    struct rusage usage;
    int status;
    pid_t pid;

    if (argc < 2) {
        fputs("usage: peak command [argument ...]\n", stderr);
        return 2;
    }
    pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return 1;
    printf("%ld\n", usage.ru_maxrss);
    return 0;
}
