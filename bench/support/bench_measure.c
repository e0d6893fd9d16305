/* bench_measure PROGRAM [ARG...]: runs the program with its output thrown away and prints
   "exit N seconds S cpu S peak-kib K" for it. A process small of its own runs the client, because
   Linux carries the spawning process's resident peak over into the child across exec: spawned
   straight from a Qt benchmark, every client would seem to need at least the benchmark's memory. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double seconds_since(const struct timespec *start)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - start->tv_sec) + (double)(now.tv_nsec - start->tv_nsec) / 1e9;
}

static double cpu_seconds(const struct rusage *u)
{
    return (double)(u->ru_utime.tv_sec + u->ru_stime.tv_sec) + (double)(u->ru_utime.tv_usec + u->ru_stime.tv_usec) / 1e6;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: bench_measure PROGRAM [ARG...]\n");
        return 2;
    }
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return 1;
    const double wall = seconds_since(&start);
    printf("exit %d seconds %.6f cpu %.6f peak-kib %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128, wall,
           cpu_seconds(&usage), usage.ru_maxrss);
    return 0;
}
