// SPDX-FileCopyrightText: 2026 The circle-area authors
// SPDX-License-Identifier: MIT
#include "terminal_session.hpp"
#include "tracer.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace harness {

namespace {

// The program's process ID and the terminal in the session's process, for its handlers.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables): a handler sees only globals
volatile std::sig_atomic_t foregroundJob = 0;
volatile std::sig_atomic_t sessionTerminal = -1;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// As a shell does when its terminal hangs up: the job gets the SIGHUP too.
void passHangUpOn(int /*signal*/)
{
    if (foregroundJob > 0) {
        kill(foregroundJob, SIGHUP);
    }
}

// As the shell's fg does, on the test's SIGUSR1: the job's group gets the terminal and goes on.
void bringJobForward(int /*signal*/)
{
    if (foregroundJob > 0 && tcsetpgrp(sessionTerminal, foregroundJob) == 0) {
        kill(-foregroundJob, SIGCONT);
    }
}

// Closes every descriptor but those in `keep`, where -1 stands for none. No allocation: it runs
// between fork and exec.
bool closeAllBut(std::array<int, 3> keep)
{
    std::ranges::sort(keep);
    unsigned next = 0;
    for (const int fd : keep) {
        if (fd < 0 || static_cast<unsigned>(fd) < next) {
            continue;
        }
        if (static_cast<unsigned>(fd) > next &&
            close_range(next, static_cast<unsigned>(fd) - 1, 0) != 0) {
            return false;
        }
        next = static_cast<unsigned>(fd) + 1;
    }
    return close_range(next, ~0U, 0) == 0;
}

// The job's side of a session on `terminal`: its own process group, made the terminal's
// foreground one unless it starts in the background (taking the terminal from the background
// would raise SIGTTOU, which is held back meanwhile), then the program on the terminal, traced
// by the session with `trace`.
[[noreturn]] void becomeJob(const ChildSide& side, int terminal)
{
    sigset_t ttou{};
    sigset_t before{};
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    if (setpgid(0, 0) != 0 || sigprocmask(SIG_BLOCK, &ttou, &before) != 0 ||
        (!side.background && tcsetpgrp(terminal, getpid()) != 0) ||
        sigprocmask(SIG_SETMASK, &before, nullptr) != 0) {
        _exit(127);
    }
    ChildSide program = side;
    program.connection = Connection::Pipes; // on the terminal already open
    program.in = side.in >= 0 ? side.in : terminal;
    program.out = terminal;
    traceMeWhereAsked(side);
    becomeProgram(program);
}

// Waits for the untraced `job` to end, reporting each of its stops with its signal, as a shell
// learns of them; returns its wait status.
int reportStopsUntilEnd(const ChildSide& side, pid_t job)
{
    int status = 0;
    for (;;) {
        if (waitpid(job, &status, WUNTRACED) < 0) {
            if (errno != EINTR) {
                _exit(127);
            }
            continue;
        }
        if (!WIFSTOPPED(status)) {
            return status;
        }
        const int stop = WSTOPSIG(status);
        if (write(side.report, &stop, sizeof stop) != static_cast<ssize_t>(sizeof stop)) {
            _exit(127);
        }
    }
}

} // namespace

void runSession(const ChildSide& side)
{
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is a POSIX API
    const int terminal = setsid() < 0 ? -1 : open(side.terminal, O_RDWR | O_CLOEXEC);
    if (terminal < 0) {
        _exit(127);
    }
    sessionTerminal = terminal;
    setDisposition(SIGHUP, passHangUpOn);
    setDisposition(SIGUSR1, bringJobForward);
    const pid_t job = fork();
    if (job < 0) {
        _exit(127);
    }
    if (job == 0) {
        becomeJob(side, terminal);
    }
    foregroundJob = job;
    if (write(side.report, &job, sizeof job) != static_cast<ssize_t>(sizeof job)) {
        _exit(127);
    }
    // Nothing of the test's stays open here: its end of the terminal must hang up when the test
    // closes it, and its pipes must end when the program's copies close.
    if (!closeAllBut({terminal, side.report, side.trace ? side.calls : -1})) {
        _exit(127);
    }
    endAs(side.trace ? traceProgram(side, job) : reportStopsUntilEnd(side, job));
}

} // namespace harness
