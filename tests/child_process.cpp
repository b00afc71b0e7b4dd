#include "child_process.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace {

// Long enough for a loaded machine or a sanitizer build, short enough to fail a hang quickly.
constexpr auto PATIENCE = std::chrono::seconds(20);

[[noreturn]] void fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

void closeFd(int& fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

std::array<int, 2> makePipe()
{
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    return ends;
}

void setNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL); // NOLINT(cppcoreguidelines-pro-type-vararg): POSIX API
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX API
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        fail("fcntl");
    }
}

// Only async-signal-safe calls between fork and exec; any failure ends the child with 127.
[[noreturn]] void becomeProgram(Connection connection, int inFd, int outFd, int errFd,
                                const char* terminalName)
{
    // The test ignores SIGPIPE, and exec would pass that on.
    if (std::signal(SIGPIPE, SIG_DFL) == SIG_ERR) {
        _exit(127);
    }
    if (connection == Connection::Terminal) {
        // A session of its own makes the terminal the controlling one, as in a real login.
        if (setsid() < 0) {
            _exit(127);
        }
        inFd = open(terminalName, O_RDWR); // NOLINT(cppcoreguidelines-pro-type-vararg)
        outFd = inFd;
        if (inFd < 0) {
            _exit(127);
        }
    }
    if (connection == Connection::DevFull) {
        outFd = open("/dev/full", O_WRONLY); // NOLINT(cppcoreguidelines-pro-type-vararg)
        if (outFd < 0) {
            _exit(127);
        }
    }
    if (dup2(errFd, STDERR_FILENO) < 0) {
        _exit(127);
    }
    if (connection == Connection::NoInput) {
        close(STDIN_FILENO);
    } else if (dup2(inFd, STDIN_FILENO) < 0) {
        _exit(127);
    }
    if (connection == Connection::Closed) {
        close(STDOUT_FILENO);
    } else if (dup2(outFd, STDOUT_FILENO) < 0) {
        _exit(127);
    }
    const std::array<const char*, 2> argv{CIRCLE_AREA_PROGRAM, nullptr};
    // execv takes char* const[] for historic reasons; it does not modify the strings.
    execv(CIRCLE_AREA_PROGRAM, const_cast<char* const*>(argv.data())); // NOLINT
    _exit(127);
}

} // namespace

Child::Child(Connection connection) : terminal_(connection == Connection::Terminal)
{
    // A child that exits before reading all its input must fail a write, not kill the test.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        fail("signal");
    }

    const std::array<int, 2> errPipe = makePipe();
    std::array<int, 2> inPipe{-1, -1};
    std::array<int, 2> outPipe{-1, -1};
    std::string terminalName;
    if (terminal_) {
        in_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (in_ < 0 || grantpt(in_) != 0 || unlockpt(in_) != 0) {
            fail("posix_openpt");
        }
        const char* name = ptsname(in_); // NOLINT(concurrency-mt-unsafe): the tests run one thread
        if (name == nullptr) {
            fail("ptsname");
        }
        terminalName = name;
        out_ = in_;
    } else {
        if (connection != Connection::NoInput) {
            inPipe = makePipe();
            in_ = inPipe[1];
        }
        if (connection == Connection::Pipes || connection == Connection::NoInput) {
            outPipe = makePipe();
            out_ = outPipe[0];
        }
    }
    err_ = errPipe[0];

    pid_ = fork();
    if (pid_ < 0) {
        fail("fork");
    }
    if (pid_ == 0) {
        becomeProgram(connection, inPipe[0], outPipe[1], errPipe[1], terminalName.c_str());
    }
    // The child's ends belong to the child alone, so that end of file reaches each side.
    for (const int fd : {inPipe[0], outPipe[1], errPipe[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    for (const int fd : {in_, out_, err_}) {
        if (fd >= 0) {
            setNonBlocking(fd);
        }
    }
}

Child::~Child()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ != in_) {
        closeFd(out_);
    }
    closeFd(in_);
    closeFd(err_);
}

namespace {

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
void waitFor(std::array<pollfd, N>& entries, std::chrono::steady_clock::time_point deadline,
             const std::string& what)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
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
void waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline,
             const std::string& what)
{
    std::array<pollfd, 1> entry{pollfd{fd, events, 0}};
    waitFor(entry, deadline, what);
}

} // namespace

std::string Child::readUntil(const std::string& ending)
{
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (out_text_.size() < ending.size() ||
           out_text_.compare(out_text_.size() - ending.size(), ending.size(), ending) != 0) {
        waitFor(out_, POLLIN, deadline, "\"" + ending + "\"; read so far: \"" + out_text_ + "\"");
        if (!readSome(out_, out_text_)) {
            throw std::runtime_error("output ended before \"" + ending + "\"; read: \"" +
                                     out_text_ + "\"");
        }
    }
    return out_text_;
}

// NOLINTNEXTLINE(readability-make-member-function-const): it changes the child's state
void Child::send(const std::string& text)
{
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    std::size_t done = 0;
    while (done < text.size()) {
        waitFor(in_, POLLOUT, deadline, "the program to read its input");
        const ssize_t put = write(in_, &text.at(done), text.size() - done);
        if (put < 0 && (errno == EPIPE || errno == EIO)) {
            return; // the program has stopped reading; the rest is ignored, as a user's would be
        }
        if (put < 0 && errno != EAGAIN && errno != EINTR) {
            fail("write");
        }
        done += put > 0 ? static_cast<std::size_t>(put) : 0;
    }
}

void Child::stopReading()
{
    closeFd(out_);
}

Finished Child::finish()
{
    if (terminal_) {
        send("\x04"); // end of file, as Ctrl-D at the start of a line
    } else {
        closeFd(in_);
    }
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    std::string errText;
    bool outOpen = out_ >= 0;
    bool errOpen = true;
    while (outOpen || errOpen) {
        std::array<pollfd, 2> entries{pollfd{outOpen ? out_ : -1, POLLIN, 0},
                                      pollfd{errOpen ? err_ : -1, POLLIN, 0}};
        waitFor(entries, deadline, "the program to end; output: \"" + out_text_ + "\"");
        if (outOpen && entries[0].revents != 0) {
            outOpen = readSome(out_, out_text_);
        }
        if (errOpen && entries[1].revents != 0) {
            errOpen = readSome(err_, errText);
        }
    }
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) {
        fail("waitpid");
    }
    pid_ = -1;

    Finished result;
    result.out = out_text_;
    result.err = errText;
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

Finished run(const std::string& input, Connection connection)
{
    Child child(connection);
    if (connection != Connection::NoInput) {
        child.send(input);
    }
    return child.finish();
}
