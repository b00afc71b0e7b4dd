// SPDX-FileCopyrightText: 2026 The circle-area authors
// SPDX-License-Identifier: MIT
// Runs the built program as a user would: a child process whose standard streams the test holds.
// The program, and the launcher that runs it if it was built for another machine, are fixed when
// the tests are configured (program_under_test.hpp).
#pragma once

#include "descriptors.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>
#include <utility>
#include <vector>

// A text for the program: `head`, then `fill` repeated `count` times, then `tail`. A table row
// holds only this recipe; the text itself is made piece by piece as it is sent or written, so a
// large input costs memory only in the test that sends it, and never all at once.
struct Text {
    // Implicit, so that a row's plain text is written as a string.
    // NOLINTNEXTLINE(google-explicit-constructor,hicpp-explicit-conversions)
    Text(const char* whole) : head(whole) {} // cppcheck-suppress noExplicitConstructor
    // NOLINTNEXTLINE(google-explicit-constructor,hicpp-explicit-conversions)
    Text(std::string whole) : head(std::move(whole)) {} // cppcheck-suppress noExplicitConstructor
    Text(std::string before, char repeated, std::size_t times, std::string after)
        : head(std::move(before)), fill(repeated), count(times), tail(std::move(after))
    {
    }

    // Calls `write` with each piece in turn, none larger than a MiB.
    template <typename Write> void eachPiece(Write write) const
    {
        write(head);
        const std::string piece(std::min(count, PIECE), fill);
        for (std::size_t left = count; left > 0; left -= std::min(left, PIECE)) {
            write(left >= PIECE ? piece : piece.substr(0, left));
        }
        write(tail);
    }
    [[nodiscard]] bool empty() const
    {
        return head.empty() && count == 0 && tail.empty();
    }

    static constexpr std::size_t PIECE = std::size_t{1} << 20U;
    std::string head;
    char fill = '\0';
    std::size_t count = 0;
    std::string tail;
};

// Writes `text` to the new file `path`.
void writeFile(const std::string& path, const Text& text);

// Where the child's standard input and output are connected.
enum class Connection : std::uint8_t {
    Pipes,            // standard input and output on two pipes
    Terminal,         // both on one pseudo-terminal, which echoes what is typed; the program
                      // owns it as a session of its own, as a terminal window running it does
    TerminalJob,      // the same terminal, the program a foreground job of a login shell
    BackgroundJob,    // the same, the job started in the background, as with `&`
    TerminalInput,    // standard input on the terminal, which the program owns as a session of
                      // its own; standard output redirected to a pipe
    HungUpTerminal,   // a terminal the program owns, hung up before the program starts
    DevFull,          // standard input on a pipe, standard output on /dev/full
    ClosedOutput,     // standard input on a pipe, standard output closed
    File,             // standard input on a pipe, standard output on the file Extras::outputFile
    ClosedInput,      // standard input closed, standard output on a pipe
    DirectoryInput,   // standard input the root directory, standard output on a pipe
    NonBlockingInput, // as Pipes, with the child's end of standard input non-blocking
    FileInput,        // standard input the file Extras::inputFile, opened by the test, whose
                      // offset it can see; standard output on a pipe
};

// Whether the tests, and the program with them, are built with AddressSanitizer, which reserves
// terabytes of address space and aborts where an allocation fails: no memory limit works there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
constexpr bool ADDRESS_SANITIZER = __has_feature(address_sanitizer);
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

// What the machine lacks for `connection` (a pseudo-terminal, /dev/full), or "" when it has it.
std::string unavailable(Connection connection);

// Further settings of the child, all off by default.
struct Extras {
    // SIGHUP, SIGPIPE and SIGXFSZ ignored, so that a hang-up, a reader gone and a file too
    // large reach the program as errors of its calls instead of killing it.
    bool ignoreSignals = false;
    rlim_t fileSizeLimit = RLIM_INFINITY; // RLIMIT_FSIZE of the child
    rlim_t addressSpace = RLIM_INFINITY;  // RLIMIT_AS of the program from its start
    rlim_t stackSize = RLIM_INFINITY;     // RLIMIT_STACK of the program from its start
    rlim_t coreSize = 0;                  // RLIMIT_CORE: no core file unless a test asks
    // File status flags (O_NONBLOCK, O_APPEND) added to standard input, output and error, in
    // that order, before the program starts.
    std::array<int, 3> givenFlags{};
    // For Connection::Pipes: standard output a pipe of one page that already holds so much that
    // only this many bytes more fit (0: an empty pipe of the system's size).
    std::size_t outputRoom = 0;
    std::string outputFile; // for Connection::File
    // For Connection::FileInput; for a job, its standard input instead of the terminal.
    std::string inputFile;
    bool terminalStop = false; // the terminal's TOSTOP set, as by `stty tostop`
    // Already waiting on standard input when the program starts (it must fit the pipe); on a
    // terminal, typed before the program starts.
    std::string pendingInput;
    // The child's whole environment, "NAME=value" each: empty unless a test sets it, so that no
    // test depends on the environment it was started from.
    std::vector<std::string> environment;
    // The file executed, if not the program itself (a link to it under another name, say).
    std::string programPath;
    // argv[0], if not the path executed; it may be empty.
    std::optional<std::string> argv0;
    std::vector<std::string> arguments; // after argv[0]
    // Standard error a socket that keeps each write(2) a record of its own (Finished::errWrites).
    bool errorRecords = false;
    // Standard error this descriptor, shared with other children, instead of a pipe of its own.
    int sharedError = -1;
    // Signals the program inherits ignored, and blocked, as a parent may give them: a script's
    // `cmd &` ignores SIGINT and SIGQUIT, nohup SIGHUP, a supervisor may block SIGTERM. Every
    // other signal has its default action and is unblocked (but those of ignoreSignals).
    std::vector<int> ignored;
    std::vector<int> blocked;
    // A watcher between the test and the program holds the very open file descriptions of the
    // program's standard streams, and reads their file status flags before it starts and after
    // it ends (Child::streamFlags). Not for a job, which its session runs.
    bool watchStreams = false;
    // The watcher traces the program's system calls too, and reports each one outside those
    // its dialogue needs (Child::forbiddenCalls). Only for a program run without a launcher.
    bool traceCalls = false;
    std::string workingDirectory; // the program's, where not the test's
};

// The file status flags (fcntl F_GETFL) of standard input, output and error, -1 where closed:
// before the program started and after it ended.
struct StreamFlags {
    std::array<int, 3> before{};
    std::array<int, 3> after{};
};

// What the kernel says runs in the child: the file it executes and its arguments.
struct Running {
    pid_t pid = -1; // the program's process
    std::filesystem::path executable;
    std::vector<std::string> arguments;
    std::vector<std::filesystem::path> mappedFiles; // every file mapped into its memory
};

// How the child ended and what it wrote.
struct Finished {
    std::string out;
    std::string err;
    std::vector<std::string> errWrites; // each write to standard error, with Extras::errorRecords
    int exitCode = -1;                  // -1 when it was killed by a signal
    int signal = 0;                     // 0 when it exited
    bool coreDumped = false;            // when that signal dumped core
};

// A process's signals as /proc/PID/status shows them: bit N-1 for signal N.
struct Signals {
    unsigned long long ignored = 0;
    unsigned long long blocked = 0;
    unsigned long long caught = 0;
    unsigned long long pending = 0; // to the thread or to the whole process
};

// One running child; standard error is a pipe of its own unless Extras says otherwise. For
// TerminalJob and BackgroundJob the child is a session that runs the program as a job, as a
// login shell would. Every wait is bounded by harness::PATIENCE (descriptors.hpp), after which
// the call throws instead of hanging. A child still running when its Child goes is killed and
// reaped.
class Child {
  public:
    explicit Child(Connection connection, const Extras& extras = {});
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child(Child&&) = delete;
    Child& operator=(Child&&) = delete;
    ~Child();

    // Reads standard output until all it has read is `expected`; throws at once when what it
    // has read is no longer the beginning of `expected`, at the end of output, or when it waits
    // too long.
    std::string readUntil(const std::string& expected);
    // Types or pipes `text` to the child's standard input.
    void send(const Text& text);
    // Waits until the child is blocked reading its standard input. Returns "" once it is, or why
    // that cannot be seen here (a machine whose ptrace rules hide /proc/PID/syscall).
    [[nodiscard]] std::string waitUntilReading() const;
    // Waits until the program has ended, reading none of its output.
    void waitUntilEnded() const;
    // Lets the child map at most `bytes` more than it has mapped now (RLIMIT_AS).
    void allowMoreMemory(rlim_t bytes) const;
    // Sends `signal` to the program.
    void signal(int signal) const;
    // Waits until the program is stopped, as by SIGSTOP or the terminal's stop character.
    void waitUntilStopped() const;
    // For a job: waits until its session sees it stop, and returns the signal that stopped it.
    [[nodiscard]] int jobStopSignal() const;
    // For a job: brings it to the foreground and continues it, as the shell's fg does.
    void bringToForeground() const;
    // Gives the terminal another size, as a user resizing its window does, and waits until the
    // program has taken the SIGWINCH this sends, so that input sent next cannot overtake it.
    void resizeTerminal() const;
    // The terminal's settings now.
    [[nodiscard]] termios terminalSettings() const;
    // For TerminalInput: all the terminal has shown so far, its echo included.
    std::string terminalShows();
    // Once the program has ended: what is still waiting to be read on its terminal.
    [[nodiscard]] std::string leftOnTerminal() const;
    // For FileInput: the offset of standard input's file now, shared with the program.
    [[nodiscard]] off_t inputOffset() const;
    // What runs in the child now.
    [[nodiscard]] Running running() const;
    // The signals ignored and blocked as the child gave them to the program, read just before
    // it started the program.
    [[nodiscard]] Signals givenSignals() const;
    // ::signalsNotAsGiven for the program against givenSignals(), or "" where /proc shows its
    // launcher instead; also fails where what was given lacks the test's `ignored` or `blocked`.
    [[nodiscard]] std::string signalsNotAsGiven(const std::vector<int>& ignored,
                                                const std::vector<int>& blocked) const;
    // The program's pending signals, or `unseen` where /proc shows its launcher instead.
    [[nodiscard]] unsigned long long pendingSignals(unsigned long long unseen) const;
    // With Extras::watchStreams, once the program has ended and been collected.
    [[nodiscard]] StreamFlags streamFlags() const;
    // With Extras::traceCalls, once the program has been collected: each call it made that its
    // dialogue does not need, one a line, or "cannot trace: REASON" where this machine forbids
    // tracing.
    [[nodiscard]] std::string forbiddenCalls() const;
    // Closes the test's end of standard output, as a reader that goes away does; on the
    // terminal this is its master side, so the terminal hangs up.
    void stopReading();
    // Ends standard input: Ctrl-D on the terminal, closing the pipe otherwise.
    void endInput();
    // Reads all the child writes and waits for its exit, leaving standard input as it is.
    Finished collect();
    // The same, writing `filler` to standard input again and again until the program goes.
    Finished collectFeeding(const std::string& filler);
    // endInput(), then collect().
    Finished finish();

  private:
    [[nodiscard]] int inputEnd() const;
    [[nodiscard]] int master() const;
    void awaitProgram(); // for a job: the program's process ID, as its session reports it
    void awaitEcho(const std::string& typed); // of type-ahead on the terminal
    Finished collect(const std::string* filler);
    bool readError(Finished& result); // false at the end of standard error
    void feed(const std::string& filler);
    int reap(std::chrono::steady_clock::time_point deadline); // the child's wait status

    Fd in_;  // the test's end of standard input (unused on a terminal)
    Fd out_; // the test's end of standard output (the terminal's master side for Terminal)
    Fd err_;
    Fd master_;    // the terminal's master side where standard output is not the terminal
    Fd report_;    // where a job's session reports the program's process ID and its stops
    Fd inputFile_; // for FileInput: the open file standard input shares with the test
    Fd calls_;     // where the watcher reports the calls it forbids
    Fd given_;     // where the child records the signals it gives the program
    bool terminalOut_ = false;
    bool errorRecords_ = false;
    std::string terminalName_;
    pid_t pid_ = -1;     // the child to reap: the program, or on a terminal its session
    pid_t program_ = -1; // the program's own process
    std::string out_text_;
    std::string terminal_text_;
};

Signals signalsOf(pid_t pid);
// The bits of `signals`, as Signals holds them.
unsigned long long signalBits(const std::vector<int>& signals);
// The signals of a crash, which a sanitizer's runtime catches to report it; none where there is
// no sanitizer. Nothing else may catch a signal.
unsigned long long sanitizerCatches();
// "" where the process ignores and blocks exactly what it was `given` and catches nothing (but a
// sanitizer's signals); otherwise what it ignores, blocks and catches.
std::string signalsNotAsGiven(pid_t pid, const Signals& given);

// An environment the program may be started with, "NAME=value" each, and its name.
struct Environment {
    const char* label;
    std::vector<std::string> variables;
};
// None at all; a user's, as a login shell gives it (PATH with the program's directory first,
// HOME, TERM, LANG, SHELL, PWD, USER); and an odd one (a PATH of nothing usable, another
// language, no terminal type, a HOME that is not there).
std::vector<Environment> startingEnvironments();

// What makes the user's TMPDIR unusable for the tests' files (not absolute, not a directory,
// not writable), naming it; "" where it is usable or not set.
std::string temporaryDirectoryProblem();

// A template for mkstemp or mkdtemp in the directory for temporary files: TMPDIR where it is
// usable, else /tmp.
std::string temporaryTemplate();

// The value of the field `name` of /proc/PID/status, such as "SigCgt" or "VmSize", without the
// blanks before it.
std::string statusField(pid_t pid, const std::string& name);

// The command that runs the program: its launcher, if it has one, then the program.
std::vector<std::string> programCommand();
// The program's own file, resolved.
std::filesystem::path programFile();

// Runs the program once with `input` on its standard input, which then ends.
Finished run(const std::string& input, Connection connection = Connection::Pipes);
