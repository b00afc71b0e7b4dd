// SPDX-FileCopyrightText: 2026 The circle-area authors
// SPDX-License-Identifier: MIT
#include "child_process.hpp"
#include "child_side.hpp"
#include "descriptors.hpp"
#include "program_under_test.hpp"
#include "terminal_session.hpp"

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
#include <mutex>
#include <numeric>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

using harness::becomeProgram;
using harness::ChildSide;
using harness::Clock;
using harness::fail;
using harness::makeErrorChannel;
using harness::makePipe;
using harness::openTerminalMaster;
using harness::PATIENCE;
using harness::Pipe;
using harness::pollUntil;
using harness::readSome;
using harness::readyToRead;
using harness::runSession;
using harness::setNonBlocking;
using harness::waitFor;
using harness::watchProgram;
using harness::writePending;

namespace {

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

// The child of `side`: a `watcher`, a session or the program itself. The program alone, started
// at once, shares this process's memory until it executes (as posix_spawn does), which spares
// the copy of this process a fork makes: most of what thousands of runs cost the suite. A child
// that goes on running or waits before it executes (a watcher, a session, a terminal to hang up)
// is forked, and so is every child of a sanitizer build, whose runtime a shared memory confuses.
pid_t startChild(const ChildSide& side, bool watcher, bool waitsBeforeExec)
{
    if (watcher || side.report >= 0 || waitsBeforeExec || ADDRESS_SANITIZER) {
        const pid_t pid = fork();
        if (pid < 0) {
            fail("fork");
        }
        if (pid == 0) {
            if (watcher) {
                watchProgram(side);
            }
            if (side.report >= 0) {
                runSession(side);
            }
            becomeProgram(side);
        }
        return pid;
    }
    // Every signal held back until the child has set its own, so that no handler of this
    // process runs on the child's stack; this thread is suspended until the child executes.
    constexpr std::size_t STACK = std::size_t{256} << 10U;
    std::vector<char> stack(STACK);
    sigset_t all{};
    sigset_t before{};
    sigfillset(&all);
    if (pthread_sigmask(SIG_SETMASK, &all, &before) != 0) {
        fail("pthread_sigmask");
    }
    // clone takes a pointer to change; the child only reads it.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast)
    auto* arg = const_cast<ChildSide*>(&side);
    // NOLINTBEGIN(cppcoreguidelines-pro-type-vararg): clone is a Linux API
    const pid_t pid =
        clone([](void* given) -> int { becomeProgram(*static_cast<const ChildSide*>(given)); },
              std::next(stack.data(), static_cast<std::ptrdiff_t>(stack.size())),
              CLONE_VM | CLONE_VFORK | SIGCHLD, arg);
    // NOLINTEND(cppcoreguidelines-pro-type-vararg)
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) {
        errno = error;
        fail("clone");
    }
    return pid;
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

    const pid_t pid =
        startChild(side, side.watch && !job, connection == Connection::HungUpTerminal);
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
