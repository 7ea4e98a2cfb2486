// Runs a program and reports what it cost, measured so that nothing of the
// benchmark's own memory can be counted: this launcher is exec'd while small,
// and the program is its child, so the peak resident size that wait4 reports
// for it is the program's own (a forked child inherits the peak of its parent).
//
// usage: peak_memory REPORT PROGRAM [ARGUMENTS...]
// REPORT receives "peak_kib user_seconds system_seconds"; the exit status is
// the program's (128 + signal when killed).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s REPORT PROGRAM [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    const pid_t child = ::fork();
    if (child < 0) return 2;
    if (child == 0) {
        ::execv(argv[2], argv + 2);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR) return 2;
    if (std::FILE* report = std::fopen(argv[1], "w")) {
        std::fprintf(report, "%ld %ld.%06ld %ld.%06ld\n", usage.ru_maxrss,
                     long(usage.ru_utime.tv_sec), long(usage.ru_utime.tv_usec),
                     long(usage.ru_stime.tv_sec), long(usage.ru_stime.tv_usec));
        std::fclose(report);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
