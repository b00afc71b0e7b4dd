// SPDX-FileCopyrightText: 2026 The circle-area authors
// SPDX-License-Identifier: MIT
#include "child_side.hpp"
#include "tracer.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace harness {

namespace {

// Sets the limit `resource` to `value`, soft and hard; RLIM_INFINITY, no limit of the test's,
// leaves the user's own as the program would find it (a hard limit cannot be raised).
bool limitTo(int resource, rlim_t value)
{
    if (value == RLIM_INFINITY) {
        return true;
    }
    const rlimit limit{.rlim_cur = value, .rlim_max = value};
    return setrlimit(resource, &limit) == 0;
}

// Every signal reaches the program with its default action and unblocked, as from a shell,
// whatever the test or what started it ignores or blocks (a background job of a script ignores
// SIGINT and SIGQUIT, and exec passes that on), but those the test gives it ignored or blocked.
// A signal that dumps core leaves no file behind, unless the test allows a core.
void setSignalsAndLimits(const ChildSide& side)
{
    const auto disposition = side.ignoreSignals ? SIG_IGN : SIG_DFL;
    for (const int signal : {SIGPIPE, SIGHUP, SIGXFSZ}) {
        if (std::signal(signal, disposition) == SIG_ERR) {
            _exit(127);
        }
    }
    for (const int signal : {SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGCHLD, SIGTSTP,
                             SIGTTIN, SIGTTOU, SIGWINCH}) {
        if (std::signal(signal, SIG_DFL) == SIG_ERR) {
            _exit(127);
        }
    }
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&side.ignored, signal) == 1 && std::signal(signal, SIG_IGN) == SIG_ERR) {
            _exit(127);
        }
    }
    // The core size is always the test's: none, unless a test allows one (up to the hard limit).
    const rlimit core{.rlim_cur = side.coreSize, .rlim_max = side.coreSize};
    if (sigprocmask(SIG_SETMASK, &side.blocked, nullptr) != 0 ||
        !limitTo(RLIMIT_AS, side.addressSpace) || !limitTo(RLIMIT_STACK, side.stackSize) ||
        setrlimit(RLIMIT_CORE, &core) != 0 || !limitTo(RLIMIT_FSIZE, side.fileSizeLimit)) {
        _exit(127);
    }
}

// Waits until the terminal has hung up: once the test's master side and this copy are closed.
void waitForHangUp(const ChildSide& side)
{
    std::array<char, 1> byte{};
    ssize_t got = 0;
    close(side.master);
    close(side.goWrite);
    while ((got = read(side.go, byte.data(), byte.size())) != 0) {
        if (got < 0 && errno != EINTR) {
            _exit(127);
        }
    }
}

// The program's standard input and output, -1 where closed.
struct Streams {
    int in = -1;
    int out = -1;
};

// Opens what the connection needs beyond the test's pipes.
Streams openStreams(const ChildSide& side)
{
    Streams streams{.in = side.in, .out = side.out};
    // NOLINTBEGIN(cppcoreguidelines-pro-type-vararg): open and fcntl are POSIX APIs
    switch (side.connection) {
    case Connection::Terminal:
    case Connection::TerminalInput:
    case Connection::HungUpTerminal:
        // A session of its own makes the terminal the controlling one, as in a real login.
        if (setsid() < 0) {
            _exit(127);
        }
        streams.in = open(side.terminal, O_RDWR | O_CLOEXEC);
        if (side.connection != Connection::TerminalInput) {
            streams.out = streams.in;
        }
        if (side.connection == Connection::HungUpTerminal) {
            waitForHangUp(side);
        }
        break;
    case Connection::DevFull:
        streams.out = open("/dev/full", O_WRONLY | O_CLOEXEC);
        break;
    case Connection::File:
        streams.out = open(side.outputFile, O_WRONLY | O_TRUNC | O_CLOEXEC);
        break;
    case Connection::DirectoryInput:
        streams.in = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        break;
    case Connection::NonBlockingInput:
        if (fcntl(streams.in, F_SETFL, O_NONBLOCK) != 0) {
            _exit(127);
        }
        break;
    default:
        break;
    }
    // NOLINTEND(cppcoreguidelines-pro-type-vararg)
    return streams;
}

// Shrinks standard output's pipe to one page and fills it but for `room` bytes. Async-signal-safe.
void fillOutput(std::size_t room)
{
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX API
    const int size = fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 4096);
    if (size < 0 || static_cast<std::size_t>(size) < room) {
        _exit(127);
    }
    std::array<char, 4096> filler{};
    filler.fill('x');
    for (std::size_t left = static_cast<std::size_t>(size) - room; left > 0;) {
        const ssize_t put = write(STDOUT_FILENO, filler.data(), std::min(left, filler.size()));
        if (put <= 0) {
            _exit(127);
        }
        left -= static_cast<std::size_t>(put);
    }
}

// The hexadecimal value of the field `name` ("SigIgn:") of /proc/self/status, read with calls
// alone; ~0 where it is missing.
unsigned long long ownStatusBits(const char* status, const char* name)
{
    const char* field = std::strstr(status, name);
    if (field == nullptr) {
        return ~0ULL;
    }
    field = std::next(field, static_cast<std::ptrdiff_t>(std::strlen(name)));
    unsigned long long bits = 0;
    for (; *field == '\t' || *field == ' '; field = std::next(field)) {
    }
    for (;; field = std::next(field)) {
        const char c = *field;
        const char lower = static_cast<char>(c | 0x20);
        if (c >= '0' && c <= '9') {
            bits = bits * 16 + static_cast<unsigned>(c - '0');
        } else if (lower >= 'a' && lower <= 'f') {
            bits = bits * 16 + static_cast<unsigned>(lower - 'a' + 10);
        } else {
            return bits;
        }
    }
}

// Records, for the test, the signals ignored and blocked at the moment the program is given
// them: whatever started the test may leave more than it sets (make, ninja and posix_spawn
// leave glibc's own two ignored, which no process can take back), and the program must keep
// what it got, not what the test meant to give.
void recordGivenSignals(const ChildSide& side)
{
    std::array<char, 8192> status{};
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is a POSIX API
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    std::size_t size = 0;
    ssize_t got = 0;
    while (fd >= 0 && size < status.size() - 1 &&
           (got = read(fd, std::next(status.data(), static_cast<std::ptrdiff_t>(size)),
                       status.size() - 1 - size)) > 0) {
        size += static_cast<std::size_t>(got);
    }
    if (fd < 0 || got < 0 || close(fd) != 0) {
        _exit(127);
    }
    const std::array<unsigned long long, 2> given{ownStatusBits(status.data(), "\nSigIgn:"),
                                                  ownStatusBits(status.data(), "\nSigBlk:")};
    if (write(side.given, given.data(), sizeof given) != static_cast<ssize_t>(sizeof given)) {
        _exit(127);
    }
}

// The file status flags of the standard streams, -1 where closed.
void readStreamFlags(int* flags)
{
    for (int fd = 0; fd < 3; ++fd) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg,*-pointer-arithmetic): POSIX API
        flags[fd] = fcntl(fd, F_GETFL);
    }
}

} // namespace

void takeStreams(const ChildSide& side)
{
    setSignalsAndLimits(side);
    if (side.directory != nullptr && chdir(side.directory) != 0) {
        _exit(127);
    }
    const Streams streams = openStreams(side);
    const bool inputClosed = side.connection == Connection::ClosedInput;
    const bool outputClosed = side.connection == Connection::ClosedOutput;
    if ((!inputClosed && streams.in < 0) || (!outputClosed && streams.out < 0)) {
        _exit(127);
    }
    if (dup2(side.err, STDERR_FILENO) < 0 ||
        (inputClosed ? close(STDIN_FILENO) : dup2(streams.in, STDIN_FILENO)) < 0 ||
        (outputClosed ? close(STDOUT_FILENO) : dup2(streams.out, STDOUT_FILENO)) < 0) {
        _exit(127);
    }
    if (side.outputRoom > 0) {
        fillOutput(side.outputRoom);
    }
    for (int fd = 0; fd < 3; ++fd) {
        const int given = side.givenFlags.at(static_cast<std::size_t>(fd));
        // NOLINTBEGIN(cppcoreguidelines-pro-type-vararg): POSIX API
        if (given != 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | given) != 0) {
            _exit(127);
        }
        // NOLINTEND(cppcoreguidelines-pro-type-vararg)
    }
}

void execute(const ChildSide& side)
{
    recordGivenSignals(side);
    if (close_range(3, ~0U, 0) != 0) {
        _exit(127);
    }
    execve(side.executable, side.argv, side.environment);
    _exit(127);
}

void becomeProgram(const ChildSide& side)
{
    takeStreams(side);
    execute(side);
}

void setDisposition(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler; // NOLINT(cppcoreguidelines-pro-type-union-access): POSIX API
    sigemptyset(&action.sa_mask);
    if (sigaction(signal, &action, nullptr) != 0) {
        _exit(127);
    }
}

void endAs(int status)
{
    if (WIFEXITED(status)) {
        _exit(WEXITSTATUS(status));
    }
    const int signal = WTERMSIG(status);
    const rlimit noCore{.rlim_cur = 0, .rlim_max = 0};
    setrlimit(RLIMIT_CORE, &noCore);
    setDisposition(signal, SIG_DFL);
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    kill(getpid(), signal);
    _exit(127);
}

void say(int fd, const char* text)
{
    const std::size_t length = std::strlen(text);
    for (std::size_t done = 0; done < length;) {
        const ssize_t put =
            write(fd, std::next(text, static_cast<std::ptrdiff_t>(done)), length - done);
        if (put <= 0) {
            return;
        }
        done += static_cast<std::size_t>(put);
    }
}

void watchProgram(const ChildSide& side)
{
    takeStreams(side);
    std::array<int, 6> flags{};
    readStreamFlags(flags.data());
    const pid_t program = fork();
    if (program < 0) {
        _exit(127);
    }
    if (program == 0) {
        traceMeWhereAsked(side);
        execute(side);
    }
    // The test's ends must close when it closes them: only the streams and the reports stay.
    const auto low =
        static_cast<unsigned>(std::min(side.report, side.calls < 0 ? side.report : side.calls));
    const auto high = static_cast<unsigned>(std::max(side.report, side.calls));
    if (write(side.report, &program, sizeof program) != static_cast<ssize_t>(sizeof program) ||
        (low > 3 && close_range(3, low - 1, 0) != 0) ||
        (high > low + 1 && close_range(low + 1, high - 1, 0) != 0) ||
        close_range(high + 1, ~0U, 0) != 0) {
        _exit(127);
    }
    int status = 0;
    if (side.trace) {
        status = traceProgram(side, program);
    } else {
        while (waitpid(program, &status, 0) < 0) {
            if (errno != EINTR) {
                _exit(127);
            }
        }
    }
    readStreamFlags(&flags.at(3));
    for (int fd = 0; fd < 3; ++fd) {
        close(fd);
    }
    if (write(side.report, flags.data(), sizeof flags) != static_cast<ssize_t>(sizeof flags)) {
        _exit(127);
    }
    endAs(status);
}

} // namespace harness
