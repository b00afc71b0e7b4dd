// SPDX-License-Identifier: MIT
// Runs the built program as a user would: a child process whose standard streams the test holds.
// The program, and the launcher that runs it if it was built for another machine, are fixed when
// the tests are configured (CIRCLE_AREA_PROGRAM, CIRCLE_AREA_LAUNCHER).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

// One owned file descriptor, closed exactly once: when it is reset or its owner goes.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept;
    Fd& operator=(Fd&& other) noexcept;
    ~Fd();

    [[nodiscard]] int get() const
    {
        return fd_;
    }
    [[nodiscard]] bool isOpen() const
    {
        return fd_ >= 0;
    }
    void reset(int fd = -1) noexcept;

  private:
    int fd_ = -1;
};

// Where the child's standard input and output are connected.
enum class Connection : std::uint8_t {
    Pipes,            // standard input and output on two pipes
    Terminal,         // both on one pseudo-terminal, which echoes what is typed; the program
                      // owns it as a session of its own, as a terminal window running it does
    TerminalJob,      // the same terminal, the program a foreground job of a login shell
    DevFull,          // standard input on a pipe, standard output on /dev/full
    ClosedOutput,     // standard input on a pipe, standard output closed
    File,             // standard input on a pipe, standard output on the file Extras::outputFile
    ClosedInput,      // standard input closed, standard output on a pipe
    DirectoryInput,   // standard input the root directory, standard output on a pipe
    NonBlockingInput, // as Pipes, with the child's end of standard input non-blocking
};

// What the machine lacks for `connection` (a pseudo-terminal, /dev/full), or "" when it has it.
std::string unavailable(Connection connection);

// Further settings of the child, all off by default.
struct Extras {
    // SIGHUP, SIGPIPE and SIGXFSZ ignored, so that a hang-up, a reader gone and a file too
    // large reach the program as errors of its calls instead of killing it.
    bool ignoreSignals = false;
    rlim_t fileSizeLimit = RLIM_INFINITY; // RLIMIT_FSIZE of the child
    std::string outputFile;               // for Connection::File
    // Already waiting on a standard input pipe when the program starts (it must fit the pipe).
    std::string pendingInput;
    // The child's whole environment, "NAME=value" each: empty unless a test sets it, so that no
    // test depends on the environment it was started from.
    std::vector<std::string> environment;
};

// What the kernel says runs in the child: the file it executes and its arguments.
struct Running {
    std::filesystem::path executable;
    std::vector<std::string> arguments;
};

// How the child ended and what it wrote.
struct Finished {
    std::string out;
    std::string err;
    int exitCode = -1; // -1 when it was killed by a signal
    int signal = 0;    // 0 when it exited
};

// One running child; standard error is always a pipe of its own. For TerminalJob the child is
// a session that runs the program as a foreground job, as a login shell would. Every wait is
// bounded by PATIENCE (in the source file), after which the call throws instead of hanging. A child
// still running when its Child goes is killed and reaped.
class Child {
  public:
    explicit Child(Connection connection, const Extras& extras = {});
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child(Child&&) = delete;
    Child& operator=(Child&&) = delete;
    ~Child();

    // Reads standard output until what it has read ends with `ending`; throws at the end of
    // output or when it waits too long.
    std::string readUntil(const std::string& ending);
    // Types or pipes `text` to the child's standard input.
    void send(const std::string& text);
    // Waits until the child is blocked reading its standard input. Returns "" once it is, or why
    // that cannot be seen here (a machine whose ptrace rules hide /proc/PID/syscall).
    [[nodiscard]] std::string waitUntilReading() const;
    // Lets the child map at most `bytes` more than it has mapped now (RLIMIT_AS).
    void allowMoreMemory(rlim_t bytes) const;
    // Sends `signal` to the program.
    void signal(int signal) const;
    // Waits until the program is stopped, as by SIGSTOP or the terminal's stop character.
    void waitUntilStopped() const;
    // What runs in the child now.
    [[nodiscard]] Running running() const;
    // Closes the test's end of standard output, as a reader that goes away does; on the
    // terminal this is its master side, so the terminal hangs up.
    void stopReading();
    // Ends standard input: Ctrl-D on the terminal, closing the pipe otherwise.
    void endInput();
    // Reads all the child writes and waits for its exit, leaving standard input as it is.
    Finished collect();
    // endInput(), then collect().
    Finished finish();

  private:
    [[nodiscard]] int inputEnd() const;

    Fd in_;  // the test's end of standard input (unused for Terminal)
    Fd out_; // the test's end of standard output (the terminal's master side for Terminal)
    Fd err_;
    bool terminal_ = false;
    pid_t pid_ = -1;     // the child to reap: the program, or on a terminal its session
    pid_t program_ = -1; // the program's own process
    std::string out_text_;
};

// The command that runs the program: its launcher, if it has one, then the program.
std::vector<std::string> programCommand();

// Runs the program once with `input` on its standard input, which then ends.
Finished run(const std::string& input, Connection connection = Connection::Pipes);
