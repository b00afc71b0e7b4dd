// SPDX-FileCopyrightText: 2026 The circle-area authors
// SPDX-License-Identifier: MIT
#include "child_process.hpp"
#include "program_under_test.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <linux/audit.h>
#include <mutex>
#include <numeric>
#include <poll.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

Fd::Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Fd& Fd::operator=(Fd&& other) noexcept
{
    reset(std::exchange(other.fd_, -1));
    return *this;
}

Fd::~Fd()
{
    reset();
}

void Fd::reset(int fd) noexcept
{
    if (fd_ >= 0 && fd_ != fd) {
        close(fd_);
    }
    fd_ = fd;
}

namespace {

// Long enough for a loaded machine or a sanitizer build, short enough to fail a hang quickly.
constexpr auto PATIENCE = std::chrono::seconds(20);

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

struct Pipe {
    Fd read;
    Fd write;
};

Pipe makePipe()
{
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    return Pipe{.read = Fd(ends[0]), .write = Fd(ends[1])};
}

Fd openTerminalMaster()
{
    Fd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.isOpen() || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0) {
        fail("posix_openpt");
    }
    return master;
}

void setNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL); // NOLINT(cppcoreguidelines-pro-type-vararg): POSIX API
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX API
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        fail("fcntl");
    }
}

// What the child needs after the fork, worked out before it so that the child only makes calls.
struct ChildSide {
    Connection connection = Connection::Pipes;
    int in = -1;
    int out = -1;
    int err = -1;
    int report = -1;  // where the session on a terminal reports the program's process ID
    int master = -1;  // the terminal's master side, which a hung-up terminal's child closes
    int go = -1;      // for HungUpTerminal: ends once the terminal has hung up
    int goWrite = -1; // its other end, the test's
    int given = -1;   // where the child records the signals it hands the program
    bool background = false;
    bool watch = false;              // Extras::watchStreams
    bool trace = false;              // Extras::traceCalls
    bool dynamic = false;            // whether the program has a loader (PT_INTERP)
    int calls = -1;                  // where the watcher reports forbidden calls
    const char* directory = nullptr; // Extras::workingDirectory, or nullptr
    const char* terminal = nullptr;
    const char* executable = nullptr;
    char* const* argv = nullptr;
    const char* outputFile = nullptr;
    bool ignoreSignals = false;
    sigset_t ignored{}; // Extras::ignored
    sigset_t blocked{}; // Extras::blocked
    rlim_t fileSizeLimit = RLIM_INFINITY;
    rlim_t addressSpace = RLIM_INFINITY;
    rlim_t stackSize = RLIM_INFINITY;
    rlim_t coreSize = 0;
    std::array<int, 3> givenFlags{}; // Extras::givenFlags
    std::size_t outputRoom = 0;      // Extras::outputRoom
    char* const* environment = nullptr;
};

using underTest::LAUNCHER;
using underTest::LAUNCHER_CPU;
using underTest::PROGRAM;

// The launcher and its options, before the program's own argv[0] and file.
std::vector<std::string> launcherWords()
{
    std::vector<std::string> words{LAUNCHER};
    if (*LAUNCHER_CPU != '\0') {
        words.insert(words.end(), {"-cpu", LAUNCHER_CPU});
    }
    return words;
}

// Every signal reaches the program with its default action and unblocked, as from a shell,
// whatever the test or what started it ignores or blocks (a background job of a script ignores
// SIGINT and SIGQUIT, and exec passes that on), but those the test gives it ignored or blocked.
// A signal that dumps core leaves no file behind, unless the test allows a core.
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

// Only async-signal-safe calls between fork and exec; any failure ends the child with 127.
// Whatever the child opens is close-on-exec, and whatever the test inherited is closed: only
// the three standard streams reach the program.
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

[[noreturn]] void execute(const ChildSide& side)
{
    recordGivenSignals(side);
    if (close_range(3, ~0U, 0) != 0) {
        _exit(127);
    }
    execve(side.executable, side.argv, side.environment);
    _exit(127);
}

[[noreturn]] void becomeProgram(const ChildSide& side)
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

// Ends this process as the program ended: with its exit status, or by its signal.
[[noreturn]] void endAs(int status)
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

// The file status flags of the standard streams, -1 where closed.
void readStreamFlags(int* flags)
{
    for (int fd = 0; fd < 3; ++fd) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg,*-pointer-arithmetic): POSIX API
        flags[fd] = fcntl(fd, F_GETFL);
    }
}

// Writes `text` whole to `fd`, as far as it goes.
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

// The NUL-terminated string at `address` in the traced `program`, cut at the buffer's size.
std::array<char, 512> stringIn(pid_t program, std::uint64_t address)
{
    std::array<char, 512> text{};
    iovec local{.iov_base = text.data(), .iov_len = text.size() - 1};
    // The program's address, read through the kernel.
    // NOLINTNEXTLINE(performance-no-int-to-ptr,cppcoreguidelines-pro-type-reinterpret-cast)
    iovec remote{.iov_base = reinterpret_cast<void*>(address), .iov_len = text.size() - 1};
    if (process_vm_readv(program, &local, 1, &remote, 1, 0) < 0) {
        text.fill('\0');
    }
    return text;
}

bool isPath(pid_t program, std::uint64_t address, const char* path)
{
    return std::strcmp(stringIn(program, address).data(), path) == 0;
}

// The system-call ABI of this machine's programs, as ptrace names it: a call through any other
// (the 32-bit gate int 0x80 of an x86-64 process, or x32's numbers) is read by other numbers,
// so it is refused before its number is looked at.
#if defined(__x86_64__)
constexpr std::uint32_t NATIVE_ABI = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t NATIVE_ABI = AUDIT_ARCH_AARCH64;
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
constexpr std::uint32_t NATIVE_ABI = AUDIT_ARCH_PPC64LE;
#elif defined(__s390x__)
constexpr std::uint32_t NATIVE_ABI = AUDIT_ARCH_S390X;
#elif defined(__riscv) && __riscv_xlen == 64
constexpr std::uint32_t NATIVE_ABI = AUDIT_ARCH_RISCV64;
#elif defined(__mips64) && defined(__MIPSEL__)
constexpr std::uint32_t NATIVE_ABI = AUDIT_ARCH_MIPSEL64;
#else
// Not known here: every traced call is then refused, naming the ABI it came through, until this
// machine's AUDIT_ARCH_ is added above.
constexpr std::uint32_t NATIVE_ABI = 0;
#endif

bool nativeCall(const __ptrace_syscall_info& info)
{
    if (info.arch != NATIVE_ABI) {
        return false;
    }
#ifdef __X32_SYSCALL_BIT
    // x32's calls come through the x86-64 ABI, their numbers marked with this bit.
    const auto& entry = info.entry; // NOLINT(cppcoreguidelines-pro-type-union-access): its ABI
    return (entry.nr & __X32_SYSCALL_BIT) == 0;
#else
    return true;
#endif
}

// A file the dynamic loader opens: its cache, or a shared object (libNAME.so, libNAME.so.N...)
// in a system library directory, named without "..".
bool isLoaders(pid_t program, std::uint64_t address)
{
    const std::array<char, 512> path = stringIn(program, address);
    const std::string_view name(path.data());
    if (name == "/etc/ld.so.cache") {
        return true;
    }
    const bool system = name.starts_with("/lib/") || name.starts_with("/lib64/") ||
                        name.starts_with("/usr/lib/") || name.starts_with("/usr/lib64/");
    const std::string_view file = name.substr(name.rfind('/') + 1);
    const std::size_t so = file.rfind(".so");
    return system && name.find("/..") == std::string_view::npos && file.starts_with("lib") &&
           so != std::string_view::npos &&
           file.find_first_not_of("0123456789.", so + 3) == std::string_view::npos;
}

// Whether the program may make the call whose entry `info` shows, through this machine's ABI:
// reading what it was given and writing its dialogue, memory, its own thread's set-up, reading
// its limits, its signals and its streams' flags (never setting them), asking whether a stream
// is a terminal, and for a `dynamic` program alone the loader opening its cache and libraries.
// Anything else, an open of any other path or with other flags, a timer, a signal's
// disposition or the mask set, a descriptor's flags set, a new process, is what the program
// must not do.
bool allowedCall(pid_t program, const __ptrace_syscall_info& info, bool dynamic)
{
    if (!nativeCall(info)) {
        return false;
    }
    const auto& entry = info.entry; // NOLINT(cppcoreguidelines-pro-type-union-access): its ABI
    const auto& arg = entry.args;
    switch (static_cast<long>(entry.nr)) {
    case SYS_read:
    case SYS_write:
    case SYS_lseek:
    case SYS_pread64:
    case SYS_brk:
    case SYS_mmap:
    case SYS_munmap:
    case SYS_mprotect:
    case SYS_set_tid_address:
    case SYS_set_robust_list:
    case SYS_rseq:
    case SYS_getrandom:
    case SYS_futex:
    case SYS_newfstatat:
    case SYS_statx:
    case SYS_fstat:
    case SYS_exit_group:
    case SYS_exit:
#ifdef SYS_arch_prctl
    case SYS_arch_prctl:
#endif
        return true;
    case SYS_prlimit64:
        return arg[2] == 0;
    case SYS_ioctl:
        return arg[1] == TCGETS;
    case SYS_close:
        return arg[0] > 2;
    case SYS_rt_sigaction:
    case SYS_rt_sigprocmask:
        return arg[1] == 0;
    case SYS_fcntl:
        return arg[1] == F_GETFL || arg[1] == F_GETFD;
#ifdef SYS_readlink
    case SYS_readlink:
        return isPath(program, arg[0], "/proc/self/exe");
#endif
    case SYS_readlinkat:
        return static_cast<int>(arg[0]) == AT_FDCWD && isPath(program, arg[1], "/proc/self/exe");
#ifdef SYS_access
    case SYS_access:
        return dynamic && isPath(program, arg[0], "/etc/ld.so.preload");
#endif
    case SYS_faccessat:
        return dynamic && static_cast<int>(arg[0]) == AT_FDCWD &&
               isPath(program, arg[1], "/etc/ld.so.preload");
    case SYS_openat:
        return dynamic && static_cast<int>(arg[0]) == AT_FDCWD &&
               arg[2] == (O_RDONLY | O_CLOEXEC) && isLoaders(program, arg[1]);
    default:
        return false;
    }
}

// Appends `value` in base BASE (10 or 16) to `line`, which holds `size` characters.
template <std::uint64_t BASE>
void appendNumber(std::array<char, 1024>& line, std::size_t& size, std::uint64_t value)
{
    static_assert(BASE == 10 || BASE == 16);
    std::array<char, 21> digits{};
    std::size_t count = 0;
    for (bool first = true; first || value != 0; first = false) {
        digits.at(count++) = std::string_view("0123456789abcdef").at(value % BASE);
        value /= BASE;
    }
    while (count > 0 && size < line.size() - 2) {
        line.at(size++) = digits.at(--count);
    }
}

// Reports a forbidden call: its number and arguments, and the string its first two point to.
void reportCall(int calls, pid_t program, const __ptrace_syscall_info& info)
{
    const auto& entry = info.entry; // NOLINT(cppcoreguidelines-pro-type-union-access): its ABI
    std::array<char, 1024> line{};
    std::size_t size = 0;
    const auto append = [&line, &size](const char* text) {
        while (*text != '\0' && size < line.size() - 2) {
            line.at(size++) = *text;
            text = std::next(text);
        }
    };
    append("system call ");
    if (!nativeCall(info)) {
        append("through another ABI (");
        appendNumber<16>(line, size, info.arch);
        append(") ");
    }
    appendNumber<10>(line, size, entry.nr);
    append(" (");
    for (const std::uint64_t arg : entry.args) {
        append(" 0x");
        appendNumber<16>(line, size, arg);
    }
    append(" )");
    for (const std::uint64_t arg : {entry.args[0], entry.args[1]}) {
        // A path, where the argument points to one: printable text, not some other memory.
        const std::array<char, 512> text = stringIn(program, arg);
        const std::string_view shown(text.data());
        const bool printable =
            std::ranges::all_of(shown, [](char c) { return c >= ' ' && c <= '~'; });
        if (!shown.empty() && printable) {
            append(" \"");
            append(text.data());
            append("\"");
        }
    }
    line.at(size) = '\n';
    say(calls, line.data());
}

// With `trace`, lets the parent trace this process from its next exec on; where this machine
// forbids it, says why on the calls pipe and ends.
void traceMeWhereAsked(const ChildSide& side)
{
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): ptrace is a POSIX-style API
    if (side.trace && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
        say(side.calls, "cannot trace: ");
        say(side.calls, std::strerror(errno));
        _exit(127);
    }
}

// Runs the traced program to its end, passing on every signal it gets and reporting the first
// of its forbidden calls; returns its wait status. Not for stops, which a tracer sees too.
// NOLINTBEGIN(cppcoreguidelines-pro-type-vararg): ptrace is a POSIX-style API
int traceProgram(const ChildSide& side, pid_t program)
{
    constexpr int MOST_REPORTED = 16;
    int reported = 0;
    int status = 0;
    int deliver = 0;
    // The first stop is the one after exec, where the program's own calls begin. A session's
    // handlers may interrupt the wait.
    pid_t waited = -1;
    while ((waited = waitpid(program, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited != program || !WIFSTOPPED(status) ||
        ptrace(PTRACE_SETOPTIONS, program, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) !=
            0) {
        return status;
    }
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, program, nullptr, deliver) != 0) {
            _exit(127);
        }
        deliver = 0;
        while (waitpid(program, &status, 0) < 0) {
            if (errno != EINTR) {
                _exit(127);
            }
        }
        if (!WIFSTOPPED(status)) {
            return status;
        }
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            deliver = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, program, sizeof info, &info) <= 0) {
            _exit(127);
        }
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY && !allowedCall(program, info, side.dynamic) &&
            reported++ < MOST_REPORTED) {
            reportCall(side.calls, program, info);
        }
    }
}
// NOLINTEND(cppcoreguidelines-pro-type-vararg)

// Holds the program's standard streams, the very descriptions it gets, and reports their flags
// before it starts and after it ends, then ends as it did. Reports the program's process ID
// first. Only async-signal-safe calls; any failure ends the watcher with 127.
[[noreturn]] void watchProgram(const ChildSide& side)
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

// The program as a job of a login shell: a session leader owns the terminal, as the shell
// does, and starts the program as a job of its own in the foreground, so that the terminal's
// stop character stops it and a hang-up reaches it from the shell. The session ends as the
// program ended, with its exit status or by its signal. With `trace`, the session traces the
// job's system calls as the watcher does (the job must then not stop, which a tracer would see
// as its own). Only async-signal-safe calls; any failure ends the session with 127.
[[noreturn]] void runSession(const ChildSide& side)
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

// Reads what `fd` has now into `text`; returns false at its end. On a terminal whose other side
// has closed, Linux reports EIO where a pipe reports end of file.
bool readSome(int fd, std::string& text)
{
    std::array<char, 4096> buffer{};
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got > 0) {
        text.append(buffer.data(), static_cast<std::size_t>(got));
        return true;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        return true;
    }
    if (got < 0 && errno != EIO) {
        fail("read");
    }
    return false;
}

// Waits until one of `entries` is ready or the deadline passes.
template <std::size_t N>
void waitFor(std::array<pollfd, N>& entries, Clock::time_point deadline, const std::string& what)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const int ready =
        left.count() > 0 ? poll(entries.data(), N, static_cast<int>(left.count())) : 0;
    if (ready == 0) {
        throw std::runtime_error("timed out waiting for " + what);
    }
    if (ready < 0 && errno != EINTR) {
        fail("poll");
    }
}

// The same for a single descriptor.
void waitFor(int fd, short events, Clock::time_point deadline, const std::string& what)
{
    std::array<pollfd, 1> entry{pollfd{.fd = fd, .events = events, .revents = 0}};
    waitFor(entry, deadline, what);
}

// Whether `fd` has something to read now.
bool readyToRead(int fd)
{
    pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
    return poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

// Retries `check` every millisecond until it holds; throws at the deadline.
template <typename Check>
void pollUntil(Check check, Clock::time_point deadline, const std::string& what)
{
    while (!check()) {
        if (Clock::now() >= deadline) {
            throw std::runtime_error("timed out waiting for " + what);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Puts `pending` into the empty pipe `fd`, all at once.
void writePending(int fd, const std::string& pending)
{
    if (pending.empty()) {
        return;
    }
    const auto put = write(fd, pending.data(), pending.size());
    if (put < 0) {
        fail("writing the pending input");
    }
    // A short write sets no errno: it only means the input does not fit the pipe.
    if (static_cast<std::size_t>(put) != pending.size()) {
        throw std::length_error("the pending input does not fit the pipe");
    }
}

// Pointers to `words`, null-terminated, for execve in the child, whose copy of this memory
// keeps them valid.
std::vector<char*> pointersInto(const std::vector<std::string>& words)
{
    std::vector<char*> pointers(words.size() + 1, nullptr);
    std::ranges::transform(words, pointers.begin(), [](const std::string& word) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): execve only reads them
        return const_cast<char*>(word.c_str());
    });
    return pointers;
}

// The program's process ID, as the session on a terminal reports it.
pid_t reportedProgram(int report)
{
    const auto deadline = Clock::now() + PATIENCE;
    pid_t program = -1;
    waitFor(report, POLLIN, deadline, "the session to start the program");
    if (read(report, &program, sizeof program) != static_cast<ssize_t>(sizeof program)) {
        throw std::runtime_error("the session on the terminal did not start the program");
    }
    return program;
}

std::string readProcFile(pid_t pid, const std::string& name)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
    if (!file) {
        throw std::runtime_error("cannot read /proc/" + std::to_string(pid) + "/" + name);
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool onTerminal(Connection connection)
{
    return connection == Connection::Terminal || connection == Connection::TerminalJob ||
           connection == Connection::BackgroundJob || connection == Connection::TerminalInput ||
           connection == Connection::HungUpTerminal;
}

// The program's file as the child runs it: the program, or the link to it that a test names.
std::string programPathFor(const Extras& extras)
{
    return extras.programPath.empty() ? PROGRAM : extras.programPath;
}

// The program's arguments, argv[0] first; a launcher gets the program's argv[0] with qemu-user's
// -0, then the file to run.
std::vector<std::string> commandFor(const Extras& extras)
{
    const std::string path = programPathFor(extras);
    std::vector<std::string> words;
    if (*LAUNCHER != '\0') {
        words = launcherWords();
        if (extras.argv0) {
            words.insert(words.end(), {"-0", *extras.argv0});
        }
        words.push_back(path);
    } else {
        words.push_back(extras.argv0.value_or(path));
    }
    words.insert(words.end(), extras.arguments.begin(), extras.arguments.end());
    return words;
}

// Standard error's two ends: a pipe, or a socket that keeps each write a record of its own.
Pipe makeErrorChannel(bool records)
{
    if (!records) {
        return makePipe();
    }
    std::array<int, 2> ends{};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()) != 0) {
        fail("socketpair");
    }
    Pipe channel{.read = Fd(ends[0]), .write = Fd(ends[1])};
    if (shutdown(channel.read.get(), SHUT_WR) != 0) {
        fail("shutdown");
    }
    return channel;
}

} // namespace

std::string unavailable(Connection connection)
{
    if (onTerminal(connection)) {
        try {
            const Fd probe = openTerminalMaster(); // closed again at once
        } catch (const std::system_error& error) {
            return std::string("no pseudo-terminal here: ") + error.what();
        }
    }
    if (connection == Connection::DevFull) {
        const Fd full(open("/dev/full", O_WRONLY | O_CLOEXEC)); // NOLINT(*-pro-type-vararg)
        if (!full.isOpen()) {
            return std::string("no /dev/full here: ") + std::strerror(errno);
        }
    }
    return "";
}

namespace {

// Every descriptor a child needs, the test's ends and the child's, owned until the fork.
struct Channels {
    Pipe err;
    Pipe in;
    Pipe out;
    Pipe report;
    Pipe calls;
    Pipe go;
    Pipe given;  // the signals the program is given, as the child records them
    Fd terminal; // its master side
    std::string terminalName;
};

// For a job: its input file, and the terminal's TOSTOP, where the test asks for them.
void openJobExtras(Channels& channels, Connection connection, const Extras& extras)
{
    const bool job =
        connection == Connection::TerminalJob || connection == Connection::BackgroundJob;
    if (job && !extras.inputFile.empty()) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is a POSIX API
        channels.in.read = Fd(open(extras.inputFile.c_str(), O_RDONLY | O_CLOEXEC));
        if (!channels.in.read.isOpen()) {
            fail("opening " + extras.inputFile);
        }
    }
    if (extras.terminalStop) {
        termios settings{};
        if (tcgetattr(channels.terminal.get(), &settings) != 0) {
            fail("tcgetattr");
        }
        settings.c_lflag |= TOSTOP;
        if (tcsetattr(channels.terminal.get(), TCSANOW, &settings) != 0) {
            fail("tcsetattr");
        }
    }
}

Channels openChannels(Connection connection, const Extras& extras)
{
    Channels channels;
    channels.given = makePipe();
    if (extras.sharedError < 0) {
        channels.err = makeErrorChannel(extras.errorRecords);
    }
    if (connection == Connection::TerminalJob || connection == Connection::BackgroundJob ||
        extras.watchStreams || extras.traceCalls) {
        channels.report = makePipe();
    }
    if (extras.traceCalls) {
        channels.calls = makePipe();
    }
    if (connection == Connection::HungUpTerminal) {
        channels.go = makePipe();
    }
    if (onTerminal(connection)) {
        channels.terminal = openTerminalMaster();
        std::array<char, 128> name{};
        if (ptsname_r(channels.terminal.get(), name.data(), name.size()) != 0) {
            fail("ptsname_r");
        }
        channels.terminalName = name.data();
        if (connection == Connection::TerminalInput) {
            channels.out = makePipe();
        }
        openJobExtras(channels, connection, extras);
        return channels;
    }
    if (connection == Connection::FileInput) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is a POSIX API
        channels.in.read = Fd(open(extras.inputFile.c_str(), O_RDONLY | O_CLOEXEC));
        if (!channels.in.read.isOpen()) {
            fail("opening " + extras.inputFile);
        }
    } else if (connection != Connection::ClosedInput && connection != Connection::DirectoryInput) {
        channels.in = makePipe();
    }
    if (connection == Connection::Pipes || connection == Connection::ClosedInput ||
        connection == Connection::DirectoryInput || connection == Connection::NonBlockingInput ||
        connection == Connection::FileInput) {
        channels.out = makePipe();
    }
    return channels;
}

// Whether the ELF file at `path` names a loader (PT_INTERP): a dynamic program's loader opens
// files of its own before the program starts, a static program has none.
bool hasInterpreter(const std::string& path)
{
    constexpr std::array<unsigned char, SELFMAG> MAGIC{ELFMAG0, ELFMAG1, ELFMAG2, ELFMAG3};
    std::ifstream file(path, std::ios::binary);
    Elf64_Ehdr header{};
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the file's bytes
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header) ||
        !std::equal(MAGIC.begin(), MAGIC.end(), std::begin(header.e_ident)) ||
        header.e_ident[EI_CLASS] != ELFCLASS64) {
        throw std::runtime_error(path + " is not a 64-bit ELF program");
    }
    for (unsigned index = 0; index < header.e_phnum; ++index) {
        Elf64_Phdr segment{};
        file.seekg(static_cast<std::streamoff>(header.e_phoff + (index * sizeof segment)));
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the file's bytes
        if (!file.read(reinterpret_cast<char*>(&segment), sizeof segment)) {
            throw std::runtime_error(path + ": its program headers cannot be read");
        }
        if (segment.p_type == PT_INTERP) {
            return true;
        }
    }
    return false;
}

// The children of this process that a Child owns: any other child it has is a process that
// outlived the program it came from (the suite is their subreaper, test_main.cpp).
std::mutex& ownedMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::set<pid_t>& ownedChildren()
{
    static std::set<pid_t> owned;
    return owned;
}

void own(pid_t pid)
{
    const std::lock_guard lock(ownedMutex());
    ownedChildren().insert(pid);
}

void disown(pid_t pid)
{
    const std::lock_guard lock(ownedMutex());
    ownedChildren().erase(pid);
}

// The children of this process, from each of its threads' lists.
std::vector<pid_t> childrenOfThisProcess()
{
    std::vector<pid_t> children;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream list(task.path() / "children");
        if (!list) {
            throw std::runtime_error("no " + (task.path() / "children").string() +
                                     ": the kernel cannot list a process's children");
        }
        pid_t pid = 0;
        while (list >> pid) {
            children.push_back(pid);
        }
    }
    return children;
}

// Fails, naming them, where processes other than the Children's own are left: something the
// program started outlived it. They are killed first.
void expectNothingOutlived()
{
    std::vector<pid_t> left = childrenOfThisProcess();
    {
        const std::lock_guard lock(ownedMutex());
        std::erase_if(left, [](pid_t pid) { return ownedChildren().contains(pid); });
    }
    if (left.empty()) {
        return;
    }
    std::string named;
    for (const pid_t pid : left) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        named += " " + std::to_string(pid) + " (" + name + ")";
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    throw std::runtime_error("processes outlived the program:" + named);
}

// The child's side of `channels`, but for what it executes.
ChildSide childSide(Connection connection, const Extras& extras, const Channels& channels)
{
    ChildSide side;
    side.connection = connection;
    side.in = channels.in.read.get();
    side.out = channels.out.write.get();
    side.err = extras.sharedError >= 0 ? extras.sharedError : channels.err.write.get();
    side.report = channels.report.write.get();
    side.go = channels.go.read.get();
    side.goWrite = channels.go.write.get();
    side.given = channels.given.write.get();
    side.background = connection == Connection::BackgroundJob;
    side.watch = extras.watchStreams || extras.traceCalls;
    side.trace = extras.traceCalls;
    side.calls = channels.calls.write.get();
    side.directory = extras.workingDirectory.empty() ? nullptr : extras.workingDirectory.c_str();
    side.terminal = channels.terminalName.c_str();
    side.outputFile = extras.outputFile.c_str();
    side.ignoreSignals = extras.ignoreSignals;
    if (sigemptyset(&side.ignored) != 0 || sigemptyset(&side.blocked) != 0) {
        fail("sigemptyset");
    }
    for (const auto& [signals, set] :
         {std::pair{&extras.ignored, &side.ignored}, std::pair{&extras.blocked, &side.blocked}}) {
        for (const int signal : *signals) {
            if (sigaddset(set, signal) != 0) {
                fail("sigaddset");
            }
        }
    }
    side.fileSizeLimit = extras.fileSizeLimit;
    side.givenFlags = extras.givenFlags;
    side.outputRoom = extras.outputRoom;
    side.addressSpace = extras.addressSpace;
    side.stackSize = extras.stackSize;
    side.coreSize = extras.coreSize;
    return side;
}

} // namespace

Child::Child(Connection connection, const Extras& extras)
    : terminalOut_(onTerminal(connection) && connection != Connection::TerminalInput),
      errorRecords_(extras.errorRecords)
{
    // A child that exits before reading all its input must fail a write, not kill the test.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        fail("signal");
    }

    // The child's ends are closed here once it has its copies, so that end of file reaches
    // each side. Until the fork, every descriptor is owned, so a throw leaks none.
    Channels channels = openChannels(connection, extras);
    terminalName_ = channels.terminalName;
    if (channels.terminal.isOpen()) {
        (terminalOut_ ? out_ : master_) = std::move(channels.terminal);
        send(extras.pendingInput); // typed ahead: the terminal keeps it until the program reads
    } else {
        writePending(channels.in.write.get(), extras.pendingInput);
    }
    in_ = std::move(channels.in.write);
    if (channels.out.read.isOpen()) {
        out_ = std::move(channels.out.read);
    }
    err_ = std::move(channels.err.read);
    report_ = std::move(channels.report.read);
    calls_ = std::move(channels.calls.read);
    given_ = std::move(channels.given.read);
    for (const Fd* fd : {&in_, &out_, &err_, &master_, &report_, &calls_}) {
        if (fd->isOpen()) {
            setNonBlocking(fd->get());
        }
    }
    awaitEcho(extras.pendingInput);

    // A job's session traces it itself; nothing watches a job's streams.
    const bool job =
        connection == Connection::TerminalJob || connection == Connection::BackgroundJob;
    if (job && extras.watchStreams) {
        throw std::logic_error("a job's streams are not watched");
    }
    ChildSide side = childSide(connection, extras, channels);
    side.master = master();
    const std::vector<std::string> command = commandFor(extras);
    const std::vector<char*> argv = pointersInto(command);
    const std::string executable = *LAUNCHER != '\0' ? LAUNCHER : programPathFor(extras);
    side.executable = executable.c_str();
    side.dynamic = side.trace && hasInterpreter(executable);
    side.argv = argv.data();
    const std::vector<char*> environment = pointersInto(extras.environment);
    side.environment = environment.data();

    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        if (side.watch && !job) {
            watchProgram(side);
        }
        if (side.report >= 0) {
            runSession(side);
        }
        becomeProgram(side);
    }
    pid_ = pid;
    program_ = pid;
    own(pid_);
    if (connection == Connection::FileInput) {
        inputFile_ = std::move(channels.in.read);
    }
    if (connection == Connection::HungUpTerminal) {
        out_.reset(); // the last master side: the terminal hangs up before the program starts
        channels.go.write.reset();
    }
    channels.calls.write.reset();
    channels.given.write.reset();
    if (report_.isOpen()) {
        channels.report.write.reset();
        awaitProgram();
    }
}

// The terminal echoes type-ahead when its line discipline takes it in, which the kernel may do
// a moment after the test typed it, on a busy machine after the program has begun to write: the
// echo is awaited here, so that it comes before all the program writes, as a user sees it.
void Child::awaitEcho(const std::string& typed)
{
    if (typed.empty() || terminalName_.empty() || (terminalSettings().c_lflag & ECHO) == 0) {
        return;
    }
    std::string echo;
    for (const char c : typed) {
        if (c != '\n' && (c < ' ' || c == '\x7f')) {
            return; // echoed as ^X or not at all: no text to await
        }
        echo += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    std::string& shown = terminalOut_ ? out_text_ : terminal_text_;
    const auto deadline = Clock::now() + PATIENCE;
    while (shown.size() < echo.size()) {
        waitFor(master(), POLLIN, deadline, "the terminal to echo what was typed ahead");
        if (!readSome(master(), shown)) {
            throw std::runtime_error("the terminal closed before it echoed what was typed ahead");
        }
    }
}

void Child::awaitProgram()
{
    try {
        program_ = reportedProgram(report_.get());
    } catch (...) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        disown(pid_);
        throw;
    }
}

Child::~Child()
{
    if (pid_ > 0) {
        if (program_ != pid_) {
            kill(program_, SIGKILL);
        }
        kill(pid_, SIGKILL);
        // A killed child ends at once; only a signal to the test can interrupt the wait.
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        disown(pid_);
    }
}

int Child::master() const
{
    return terminalOut_ ? out_.get() : master_.get();
}

int Child::inputEnd() const
{
    return terminalName_.empty() ? in_.get() : master();
}

std::string Child::readUntil(const std::string& expected)
{
    const auto deadline = Clock::now() + PATIENCE;
    while (out_text_ != expected) {
        // Output that has left the expected text can never come back to it: say so at once.
        if (expected.compare(0, out_text_.size(), out_text_) != 0) {
            throw std::runtime_error("the output is not \"" + expected + "\"; read: \"" +
                                     out_text_ + "\"");
        }
        waitFor(out_.get(), POLLIN, deadline,
                "\"" + expected + "\"; read so far: \"" + out_text_ + "\"");
        if (!readSome(out_.get(), out_text_)) {
            throw std::runtime_error("output ended before \"" + expected + "\"; read: \"" +
                                     out_text_ + "\"");
        }
    }
    return out_text_;
}

// NOLINTNEXTLINE(readability-make-member-function-const): it changes the child's state
void Child::send(const Text& text)
{
    if (!text.empty() && inputEnd() < 0) {
        throw std::logic_error("the program's standard input is not the test's to write");
    }
    // The wait is for the program to take more, not for all of it: under an emulator a large
    // text can take longer than PATIENCE, while a program that stops reading still fails.
    bool reading = true;
    text.eachPiece([&](const std::string& piece) {
        auto deadline = Clock::now() + PATIENCE;
        std::size_t done = 0;
        while (reading && done < piece.size()) {
            waitFor(inputEnd(), POLLOUT, deadline, "the program to read its input");
            const ssize_t put = write(inputEnd(), &piece.at(done), piece.size() - done);
            if (put < 0 && (errno == EPIPE || errno == EIO)) {
                // The program has stopped reading; the rest is ignored, as a user's would be.
                reading = false;
            } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
                fail("write");
            } else if (put > 0) {
                done += static_cast<std::size_t>(put);
                deadline = Clock::now() + PATIENCE;
            }
        }
    });
}

// Whether this test may read /proc/PID/syscall of a child of its own: a sound helper, blocked in
// a call as the program is while it waits. Where the program's is hidden and the helper's is
// not, the program hid itself; only where both are hidden is it the machine's rule.
bool helperCallReadable()
{
    const pid_t helper = fork();
    if (helper < 0) {
        fail("fork");
    }
    if (helper == 0) {
        pause();
        _exit(0);
    }
    std::ifstream file("/proc/" + std::to_string(helper) + "/syscall");
    std::string call;
    const bool readable = static_cast<bool>(std::getline(file, call));
    kill(helper, SIGKILL);
    int status = 0;
    while (waitpid(helper, &status, 0) < 0 && errno == EINTR) {
    }
    return readable;
}

std::string Child::waitUntilReading() const
{
    // /proc/PID/syscall starts with the number of the call the process is blocked in and its
    // first argument, here the descriptor. Reading it takes the right to trace the process.
    const std::string path = "/proc/" + std::to_string(program_) + "/syscall";
    const std::string reading = std::to_string(SYS_read) + " 0x0 ";
    std::string hidden;
    pollUntil(
        [&] {
            std::ifstream file(path);
            std::string call;
            if (!std::getline(file, call)) {
                hidden = "cannot read " + path + " (" + std::strerror(errno) +
                         "): this machine's ptrace rules hide what a process waits for";
                return true;
            }
            return call.starts_with(reading);
        },
        Clock::now() + PATIENCE, "the program to read its standard input");
    if (!hidden.empty() && helperCallReadable()) {
        throw std::runtime_error(
            "cannot read " + path +
            ", while a helper's, started the same way, is readable: the program hides what it "
            "waits for (it made itself non-dumpable?)");
    }
    return hidden;
}

void Child::waitUntilEnded() const
{
    // A process that has ended stays a zombie, state Z after its name, until it is collected.
    const std::string path = "/proc/" + std::to_string(program_) + "/stat";
    pollUntil(
        [&] {
            std::ifstream file(path);
            std::string stat;
            if (!std::getline(file, stat)) {
                return true;
            }
            const std::size_t name = stat.rfind(") ");
            return name != std::string::npos && stat.compare(name + 2, 1, "Z") == 0;
        },
        Clock::now() + PATIENCE, "the program to end");
}

void Child::allowMoreMemory(rlim_t bytes) const
{
    const rlim_t mappedKib = std::stoull(statusField(program_, "VmSize")); // "1234 kB"
    const rlim_t most = (mappedKib * 1024) + bytes;
    const rlimit limit{.rlim_cur = most, .rlim_max = most};
    if (prlimit(program_, RLIMIT_AS, &limit, nullptr) != 0) {
        fail("prlimit");
    }
}

void Child::signal(int signal) const
{
    if (kill(program_, signal) != 0) {
        fail("kill");
    }
}

void Child::waitUntilStopped() const
{
    pollUntil(
        [&] {
            // The state follows the command's name in parentheses, which may hold blanks.
            const std::string stat = readProcFile(program_, "stat");
            const std::size_t name = stat.rfind(')');
            return name != std::string::npos && stat.compare(name, 3, ") T") == 0;
        },
        Clock::now() + PATIENCE, "the program to stop");
}

off_t Child::inputOffset() const
{
    const off_t offset = lseek(inputFile_.get(), 0, SEEK_CUR);
    if (offset < 0) {
        fail("lseek");
    }
    return offset;
}

Running Child::running() const
{
    Running running;
    running.pid = program_;
    std::error_code error;
    running.executable =
        std::filesystem::read_symlink("/proc/" + std::to_string(program_) + "/exe", error);
    if (error) {
        throw std::system_error(error, "/proc/PID/exe of the program");
    }
    std::istringstream words(readProcFile(program_, "cmdline"));
    std::string word;
    while (std::getline(words, word, '\0')) {
        running.arguments.push_back(word);
    }
    // "address perms offset device inode path": the path is what follows the inode.
    std::istringstream maps(readProcFile(program_, "maps"));
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string address;
        std::string perms;
        std::string offset;
        std::string device;
        std::string inode;
        std::string path;
        fields >> address >> perms >> offset >> device >> inode >> std::ws;
        std::getline(fields, path);
        if (inode != "0" && !path.empty() && path.front() == '/') {
            running.mappedFiles.emplace_back(path);
        }
    }
    return running;
}

Signals Child::givenSignals() const
{
    std::array<unsigned long long, 2> given{};
    // The record's bytes, copied into `given` once they are all in.
    std::array<char, sizeof given> bytes{};
    std::size_t size = 0;
    const auto deadline = Clock::now() + PATIENCE;
    while (size < bytes.size()) {
        waitFor(given_.get(), POLLIN, deadline,
                "the child to record the signals it gives the program");
        const ssize_t got =
            read(given_.get(), std::next(bytes.data(), static_cast<std::ptrdiff_t>(size)),
                 bytes.size() - size);
        if (got == 0) {
            throw std::runtime_error("the child recorded no signals: it never started the program");
        }
        if (got < 0 && errno != EAGAIN && errno != EINTR) {
            fail("read");
        }
        size += got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    std::memcpy(given.data(), bytes.data(), bytes.size());
    return Signals{.ignored = given[0], .blocked = given[1]};
}

std::string Child::signalsNotAsGiven(const std::vector<int>& ignored,
                                     const std::vector<int>& blocked) const
{
    if (*LAUNCHER != '\0') {
        return "";
    }
    const Signals given = givenSignals();
    std::ostringstream text;
    text << std::hex;
    // What the test asked for must be among what was given, or the row tests something else.
    if ((given.ignored & signalBits(ignored)) != signalBits(ignored) ||
        (given.blocked & signalBits(blocked)) != signalBits(blocked)) {
        text << "the program was given ignored " << given.ignored << ", blocked " << given.blocked
             << ", not the test's ignored " << signalBits(ignored) << ", blocked "
             << signalBits(blocked) << " (bit N-1 for signal N)";
        return text.str();
    }
    return ::signalsNotAsGiven(program_, given);
}

unsigned long long Child::pendingSignals(unsigned long long unseen) const
{
    return *LAUNCHER != '\0' ? unseen : signalsOf(program_).pending;
}

StreamFlags Child::streamFlags() const
{
    std::array<int, 6> flags{};
    if (pid_ > 0 || !report_.isOpen() ||
        read(report_.get(), flags.data(), sizeof flags) != static_cast<ssize_t>(sizeof flags)) {
        throw std::logic_error("no watcher reported the flags of an ended program");
    }
    StreamFlags streams;
    std::copy_n(flags.begin(), 3, streams.before.begin());
    std::copy_n(std::next(flags.begin(), 3), 3, streams.after.begin());
    return streams;
}

std::string Child::forbiddenCalls() const
{
    if (pid_ > 0 || !calls_.isOpen()) {
        throw std::logic_error("no watcher traced an ended program");
    }
    std::string calls;
    while (readSome(calls_.get(), calls) && readyToRead(calls_.get())) {
    }
    return calls;
}

int Child::jobStopSignal() const
{
    if (!report_.isOpen()) {
        throw std::logic_error("only a job's session reports its stops");
    }
    int stop = 0;
    waitFor(report_.get(), POLLIN, Clock::now() + PATIENCE, "the job to stop");
    if (read(report_.get(), &stop, sizeof stop) != static_cast<ssize_t>(sizeof stop)) {
        throw std::runtime_error("the session did not report the job's stop");
    }
    return stop;
}

void Child::bringToForeground() const
{
    if (!report_.isOpen() || kill(pid_, SIGUSR1) != 0) {
        throw std::logic_error("only a job's session can bring it to the foreground");
    }
}

void Child::resizeTerminal() const
{
    winsize size{};
    if (ioctl(master(), TIOCGWINSZ, &size) != 0) { // NOLINT(*-pro-type-vararg): POSIX API
        fail("TIOCGWINSZ");
    }
    size.ws_row = static_cast<unsigned short>(size.ws_row + 10);
    size.ws_col = static_cast<unsigned short>(size.ws_col + 20);
    if (ioctl(master(), TIOCSWINSZ, &size) != 0) { // NOLINT(*-pro-type-vararg): POSIX API
        fail("TIOCSWINSZ");
    }
    // The signal is queued before the call returns; a program that catches it has taken it
    // once it is no longer pending ("SigPnd:" of the thread, "ShdPnd:" of the process, in hex).
    const unsigned long long bit = 1ULL << static_cast<unsigned>(SIGWINCH - 1);
    pollUntil([&] { return (signalsOf(program_).pending & bit) == 0; }, Clock::now() + PATIENCE,
              "the program to take SIGWINCH");
}

termios Child::terminalSettings() const
{
    termios settings{};
    // On Linux the master side reads the terminal's settings, as the program's side sees them.
    if (tcgetattr(master(), &settings) != 0) {
        fail("tcgetattr");
    }
    return settings;
}

std::string Child::terminalShows()
{
    if (master_.isOpen()) {
        while (readSome(master_.get(), terminal_text_) && readyToRead(master_.get())) {
        }
    }
    return terminal_text_;
}

std::string Child::leftOnTerminal() const
{
    // Opened as a reader that is not the program: not as a controlling terminal, and without
    // waiting, so that a terminal holding nothing answers at once.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is a POSIX API
    const Fd terminal(open(terminalName_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!terminal.isOpen()) {
        fail("opening " + terminalName_);
    }
    std::string left;
    std::array<char, 4096> buffer{};
    ssize_t got = 0;
    while ((got = read(terminal.get(), buffer.data(), buffer.size())) > 0) {
        left.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return left;
}

void Child::stopReading()
{
    out_.reset();
}

void Child::endInput()
{
    if (!terminalName_.empty()) {
        if (master() >= 0) {
            send("\x04"); // end of file, as Ctrl-D at the start of a line
        }
    } else {
        in_.reset();
    }
}

Finished Child::collect()
{
    return collect(nullptr);
}

Finished Child::collectFeeding(const std::string& filler)
{
    return collect(&filler);
}

Finished Child::collect(const std::string* filler)
{
    const auto deadline = Clock::now() + PATIENCE;
    Finished result;
    bool outOpen = out_.isOpen();
    bool errOpen = err_.isOpen();
    while (outOpen || errOpen) {
        const bool feeding = filler != nullptr && in_.isOpen();
        std::array<pollfd, 3> entries{
            pollfd{.fd = outOpen ? out_.get() : -1, .events = POLLIN, .revents = 0},
            pollfd{.fd = errOpen ? err_.get() : -1, .events = POLLIN, .revents = 0},
            pollfd{.fd = feeding ? in_.get() : -1, .events = POLLOUT, .revents = 0}};
        waitFor(entries, deadline, "the program to end; output: \"" + out_text_ + "\"");
        if (outOpen && entries[0].revents != 0) {
            outOpen = readSome(out_.get(), out_text_);
        }
        if (errOpen && entries[1].revents != 0) {
            errOpen = readError(result);
        }
        if (feeding && entries[2].revents != 0) {
            feed(*filler);
        }
    }
    const int status = reap(deadline);
    result.out = out_text_;
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
        result.coreDumped = WCOREDUMP(status);
    }
    return result;
}

bool Child::readError(Finished& result)
{
    std::string written;
    const bool open = readSome(err_.get(), written);
    if (errorRecords_ && !written.empty()) {
        result.errWrites.push_back(written);
    }
    result.err += written;
    return open;
}

void Child::feed(const std::string& filler)
{
    if (write(in_.get(), filler.data(), filler.size()) < 0 && errno != EAGAIN && errno != EINTR) {
        in_.reset(); // the program has gone, or closed its input
    }
}

int Child::reap(Clock::time_point deadline)
{
    int status = 0;
    pollUntil(
        [&] {
            const pid_t ended = waitpid(pid_, &status, WNOHANG);
            if (ended < 0 && errno != EINTR) {
                fail("waitpid");
            }
            return ended == pid_;
        },
        deadline, "the program to exit");
    disown(pid_);
    pid_ = -1;
    expectNothingOutlived();
    return status;
}

Finished Child::finish()
{
    endInput();
    return collect();
}

std::string statusField(pid_t pid, const std::string& name)
{
    std::istringstream status(readProcFile(pid, "status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(name + ":")) {
            const std::size_t value = line.find_first_not_of(" \t", name.size() + 1);
            return value == std::string::npos ? "" : line.substr(value);
        }
    }
    throw std::runtime_error("no " + name + " in /proc/" + std::to_string(pid) + "/status");
}

std::vector<Environment> startingEnvironments()
{
    const std::string directory = programFile().parent_path().string();
    const std::string here = std::filesystem::current_path().string();
    return {
        Environment{.label = "none", .variables = {}},
        Environment{.label = "a user's",
                    .variables = {"PATH=" + directory + ":/usr/local/bin:/usr/bin:/bin",
                                  "HOME=" + here, "TERM=xterm-256color", "LANG=C.UTF-8",
                                  "SHELL=/bin/sh", "PWD=" + here, "USER=user", "LOGNAME=user"}},
        Environment{.label = "an odd one",
                    .variables = {"PATH=/nonexistent:", "HOME=/nonexistent",
                                  "TERM=", "LANG=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8",
                                  "POSIXLY_CORRECT=1", "COLUMNS=1", "LINES=1"}},
    };
}

std::string temporaryDirectoryProblem()
{
    const char* const tmpdir = std::getenv("TMPDIR"); // NOLINT(concurrency-mt-unsafe)
    if (tmpdir == nullptr || *tmpdir == '\0') {
        return "";
    }
    const std::string named = tmpdir;
    if (named.front() != '/') {
        return "TMPDIR='" + named + "' is not an absolute path";
    }
    // Shown by making a file there, as the tests would: root passes access() where no file can
    // be made (a read-only mount, /proc).
    std::string probe = named + "/circle-area-XXXXXX";
    const Fd made(mkstemp(probe.data()));
    if (!made.isOpen()) {
        return "TMPDIR='" + named + "' takes no file (" + std::strerror(errno) + ")";
    }
    unlink(probe.c_str());
    return "";
}

std::string temporaryTemplate()
{
    // An unusable TMPDIR fails one test, which names it (Environment.TemporaryDirectory); the
    // others make their files in /tmp, where programs that follow TMPDIR fall back to.
    // Found once a test process: the probe makes a file, and TMPDIR does not change meanwhile.
    static const std::filesystem::path DIRECTORY = [] {
        const char* const tmpdir = std::getenv("TMPDIR"); // NOLINT(concurrency-mt-unsafe)
        const bool usable =
            tmpdir != nullptr && *tmpdir != '\0' && temporaryDirectoryProblem().empty();
        return std::filesystem::path(usable ? tmpdir : "/tmp");
    }();
    return (DIRECTORY / "circle-area-XXXXXX").string();
}

void writeFile(const std::string& path, const Text& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    text.eachPiece([&file](const std::string& piece) {
        file.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    });
    if (!file.flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

Signals signalsOf(pid_t pid)
{
    const auto bits = [pid](const std::string& field) {
        return std::stoull(statusField(pid, field), nullptr, 16);
    };
    return Signals{.ignored = bits("SigIgn"),
                   .blocked = bits("SigBlk"),
                   .caught = bits("SigCgt"),
                   .pending = bits("SigPnd") | bits("ShdPnd")};
}

unsigned long long signalBits(const std::vector<int>& signals)
{
    return std::accumulate(signals.begin(), signals.end(), 0ULL,
                           [](unsigned long long bits, int signal) {
                               return bits | (1ULL << static_cast<unsigned>(signal - 1));
                           });
}

unsigned long long sanitizerCatches()
{
    return ADDRESS_SANITIZER ? signalBits({SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT}) : 0;
}

std::string signalsNotAsGiven(pid_t pid, const Signals& given)
{
    const Signals now = signalsOf(pid);
    if (now.ignored == given.ignored && now.blocked == given.blocked &&
        (now.caught & ~sanitizerCatches()) == 0) {
        return "";
    }
    std::ostringstream text;
    text << std::hex << "ignored " << now.ignored << ", blocked " << now.blocked << ", caught "
         << now.caught << ", where it was given ignored " << given.ignored << ", blocked "
         << given.blocked << " (bit N-1 for signal N)";
    return text.str();
}

std::filesystem::path programFile()
{
    return std::filesystem::canonical(PROGRAM);
}

std::vector<std::string> programCommand()
{
    if (*LAUNCHER != '\0') {
        std::vector<std::string> words = launcherWords();
        words.emplace_back(PROGRAM);
        return words;
    }
    return {PROGRAM};
}

Finished run(const std::string& input, Connection connection)
{
    Child child(connection);
    child.send(input);
    return child.finish();
}
