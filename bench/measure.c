/* SPDX-FileCopyrightText: 2026 The circle-area authors */
/* SPDX-License-Identifier: MIT */
/* Runs several programs in turn, many times, each with the same text on standard input and
 * standard output discarded, and prints for each the median wall time in nanoseconds, the
 * median peak resident memory in KiB of a run, and the first and third quartiles of the wall
 * time, which show how noisy the machine was. Interleaving the runs spreads the machine's noise
 * evenly over the programs.
 *
 * The peak is the program's own VmHWM, read while it stops at its exit under ptrace. The
 * rusage of a child would not do: it also counts the memory of this process, which the child
 * shares between spawn and exec.
 *
 * With -l LAUNCHER, each program runs as LAUNCHER PROGRAM (an emulator such as qemu), and what is
 * measured is the launcher's run.
 *
 * usage: measure [-l LAUNCHER] RUNS INPUT PROGRAM...
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

/* The emulator each program runs under, or NULL to run it directly. */
static const char* launcher = NULL;

/* What runs: the program, or the launcher with the program as its argument. */
static void commandOf(const char* program, const char** path, char* argv[3])
{
    *path = launcher != NULL ? launcher : program;
    argv[0] = (char*)*path;
    argv[1] = launcher != NULL ? (char*)program : NULL;
    argv[2] = NULL;
}

static int compareLongs(const void* a, const void* b)
{
    const long x = *(const long*)a;
    const long y = *(const long*)b;
    return (x > y) - (x < y);
}

/* The value a quarter, a half or three quarters (quarter 1, 2, 3) of the way through values. */
static long quartile(long* values, int count, int quarter)
{
    qsort(values, (size_t)count, sizeof *values, compareLongs);
    return values[(count - 1) * quarter / 4];
}

static long nanosecondsNow(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000L + now.tv_nsec;
}

/* A pipe that already holds `input`, which fits in it, for the program's standard input. */
static int inputPipe(const char* input)
{
    int ends[2];
    const size_t length = strlen(input);
    if (pipe(ends) != 0 || write(ends[1], input, length) != (ssize_t)length) {
        perror("measure: input pipe");
        exit(EXIT_FAILURE);
    }
    close(ends[1]);
    return ends[0];
}

static void expectSuccess(const char* program, int status)
{
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "measure: %s failed\n", program);
        exit(EXIT_FAILURE);
    }
}

/* The wall time of one run, in nanoseconds. */
static long timeOnce(const char* program, const char* input)
{
    const int in = inputPipe(input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const char* path = NULL;
    char* argv[3];
    commandOf(program, &path, argv);
    pid_t pid = 0;
    int status = 0;
    const long start = nanosecondsNow();
    if (posix_spawn(&pid, path, &actions, NULL, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid) {
        fprintf(stderr, "measure: cannot run %s\n", program);
        exit(EXIT_FAILURE);
    }
    const long elapsed = nanosecondsNow() - start;
    posix_spawn_file_actions_destroy(&actions);
    close(in);
    expectSuccess(program, status);
    return elapsed;
}

/* The VmHWM line of /proc/PID/status, in KiB. */
static long highWaterKib(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* status = fopen(path, "r");
    char line[256];
    long kib = -1;
    while (status != NULL && fgets(line, sizeof line, status) != NULL) {
        if (sscanf(line, "VmHWM: %ld kB", &kib) == 1) {
            break;
        }
    }
    if (status != NULL) {
        fclose(status);
    }
    if (kib < 0) {
        fprintf(stderr, "measure: no VmHWM for process %d\n", (int)pid);
        exit(EXIT_FAILURE);
    }
    return kib;
}

/* The peak resident memory of one run, in KiB. */
static long peakOnce(const char* program, const char* input)
{
    const int in = inputPipe(input);
    const pid_t pid = fork();
    if (pid < 0) {
        perror("measure: fork");
        exit(EXIT_FAILURE);
    }
    if (pid == 0) {
        const int out = open("/dev/null", O_WRONLY);
        if (out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
            ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0) {
            _exit(127);
        }
        const char* path = NULL;
        char* argv[3];
        commandOf(program, &path, argv);
        execv(path, argv);
        _exit(127);
    }
    close(in);
    int status = 0;
    /* Stopped by the exec; from here on, stop once more as it exits. */
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status) ||
        ptrace(PTRACE_SETOPTIONS, pid, NULL, (void*)PTRACE_O_TRACEEXIT) != 0 ||
        ptrace(PTRACE_CONT, pid, NULL, NULL) != 0) {
        fprintf(stderr, "measure: cannot trace %s\n", program);
        exit(EXIT_FAILURE);
    }
    long kib = -1;
    while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        int signal = WSTOPSIG(status);
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            kib = highWaterKib(pid);
            signal = 0;
        }
        ptrace(PTRACE_CONT, pid, NULL, (void*)(long)signal);
    }
    expectSuccess(program, status);
    return kib;
}

int main(int argc, char** argv)
{
    if (argc > 2 && strcmp(argv[1], "-l") == 0) {
        launcher = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc < 4 || atoi(argv[1]) < 1) {
        fprintf(stderr, "usage: measure [-l LAUNCHER] RUNS INPUT PROGRAM...\n");
        return EXIT_FAILURE;
    }
    const int runs = atoi(argv[1]);
    const char* input = argv[2];
    const int programs = argc - 3;
    long* wall = calloc((size_t)(runs * programs), sizeof *wall);
    long* peak = calloc((size_t)(runs * programs), sizeof *peak);
    if (wall == NULL || peak == NULL) {
        fprintf(stderr, "measure: out of memory\n");
        return EXIT_FAILURE;
    }
    for (int run = 0; run < runs; ++run) {
        for (int p = 0; p < programs; ++p) {
            const int at = p * runs + run;
            wall[at] = timeOnce(argv[3 + p], input);
            peak[at] = peakOnce(argv[3 + p], input);
        }
    }
    for (int p = 0; p < programs; ++p) {
        long* walls = wall + p * runs;
        printf("%s %ld %ld %ld %ld\n", argv[3 + p], quartile(walls, runs, 2),
               quartile(peak + p * runs, runs, 2), quartile(walls, runs, 1),
               quartile(walls, runs, 3));
    }
    free(wall);
    free(peak);
    return EXIT_SUCCESS;
}
