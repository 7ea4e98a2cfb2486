// Preloaded into the host by the crash campaign: counts the host's own file-system calls
// (opens, writes, closes and mode changes of regular files, renames, removals, folder
// creations, and the fork that starts the clipboard holder) and kills the host with SIGKILL
// right before or right after the one numbered LUMENSNAP_CRASH_AT. With LUMENSNAP_CRASH_LOG
// it only writes the name of each counted call, one a line, to that file. Processes forked
// by the host are left alone.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

static pid_t hostPid;
static long crashAt;
static int crashAfter;
static int logFd = -1;
static long counted;

__attribute__((constructor)) static void start(void) {
    hostPid = (pid_t)syscall(SYS_getpid);
    const char* at = getenv("LUMENSNAP_CRASH_AT");
    const char* when = getenv("LUMENSNAP_CRASH_WHEN");
    const char* log = getenv("LUMENSNAP_CRASH_LOG");
    crashAt = at ? atol(at) : 0;
    crashAfter = when && strcmp(when, "after") == 0;
    if (log)
        logFd = (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                             0600);
}

static int isHost(void) {
    return (pid_t)syscall(SYS_getpid) == hostPid;
}

static int isRegularFile(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

static void die(void) {
    syscall(SYS_kill, hostPid, SIGKILL);
}

// Called around every counted call; returns its number.
static long before(const char* name) {
    const long number = ++counted;
    if (logFd >= 0) {
        char line[64];
        const int length = snprintf(line, sizeof line, "%s\n", name);
        syscall(SYS_write, logFd, line, (size_t)length);
    }
    if (number == crashAt && !crashAfter) die();
    return number;
}

static void after(long number) {
    if (number == crashAt && crashAfter) die();
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list list;
        va_start(list, flags);
        mode = va_arg(list, mode_t);
        va_end(list);
    }
    const int counts = isHost() && strstr(path, "LumensnapStore") != NULL;
    const long number = counts ? before("open") : 0;
    const int result = NEXT(open)(path, flags, mode);
    if (counts) after(number);
    return result;
}

int openat(int dir, const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list list;
        va_start(list, flags);
        mode = va_arg(list, mode_t);
        va_end(list);
    }
    const int counts = isHost() && (dir != AT_FDCWD || strstr(path, "LumensnapStore") != NULL);
    const long number = counts ? before("openat") : 0;
    const int result = NEXT(openat)(dir, path, flags, mode);
    if (counts) after(number);
    return result;
}

ssize_t write(int fd, const void* bytes, size_t count) {
    const int counts = isHost() && isRegularFile(fd);
    const long number = counts ? before("write") : 0;
    const ssize_t result = NEXT(write)(fd, bytes, count);
    if (counts) after(number);
    return result;
}

int close(int fd) {
    const int counts = isHost() && isRegularFile(fd);
    const long number = counts ? before("close") : 0;
    const int result = NEXT(close)(fd);
    if (counts) after(number);
    return result;
}

int fchmod(int fd, mode_t mode) {
    const int counts = isHost();
    const long number = counts ? before("fchmod") : 0;
    const int result = NEXT(fchmod)(fd, mode);
    if (counts) after(number);
    return result;
}

#define PATH_CALL(name, params, args)                   \
    int name params {                                   \
        const int counts = isHost();                    \
        const long number = counts ? before(#name) : 0; \
        const int result = NEXT(name) args;             \
        if (counts) after(number);                      \
        return result;                                  \
    }

PATH_CALL(rename, (const char* from, const char* to), (from, to))
PATH_CALL(renameat, (int fromDir, const char* from, int toDir, const char* to),
          (fromDir, from, toDir, to))
PATH_CALL(renameat2, (int fromDir, const char* from, int toDir, const char* to, unsigned flags),
          (fromDir, from, toDir, to, flags))
PATH_CALL(unlink, (const char* path), (path))
PATH_CALL(unlinkat, (int dir, const char* path, int flags), (dir, path, flags))
PATH_CALL(rmdir, (const char* path), (path))
PATH_CALL(mkdir, (const char* path, mode_t mode), (path, mode))

pid_t fork(void) {
    const int counts = isHost();
    const long number = counts ? before("fork") : 0;
    const pid_t result = NEXT(fork)();
    if (counts && result != 0) after(number);
    return result;
}
