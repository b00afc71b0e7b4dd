// SPDX-FileCopyrightText: 2026 The circle-area authors
// SPDX-License-Identifier: MIT
#include "descriptors.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <utility>

// Wraps the system calls that create, configure, read and wait on descriptors, turning most
// failures into exceptions. An Fd holds one descriptor or -1, and moving from it leaves -1 behind,
// so two owners never close the same one. The factories wrap raw descriptors in Fd before any
// later step can throw, so unwinding closes them.
Fd::Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Fd& Fd::operator=(Fd&& other) noexcept
{
    // Emptying `other` first makes self-move harmless: 5 becomes -1, then reset(5) stores 5 again
    // and closes nothing.
    reset(std::exchange(other.fd_, -1));
    return *this;
}

Fd::~Fd()
{
    reset();
}

void Fd::reset(int fd) noexcept
{
    // Resetting to the number already held must not close it, or fd_ would name a closed
    // descriptor.
    if (fd_ >= 0 && fd_ != fd) {
        close(fd_);
    }
    fd_ = fd;
}

namespace harness {

void fail(const std::string& what)
{
    // Reads errno as it stands, so call this before anything else can change it.
    throw std::system_error(errno, std::generic_category(), what);
}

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
    // The short circuit keeps a failed open's errno from being overwritten by grantpt().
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
    // A socket pair carries data both ways; this makes it one-way, like the pipe.
    if (shutdown(channel.read.get(), SHUT_WR) != 0) {
        fail("shutdown");
    }
    return channel;
}

bool readSome(int fd, std::string& text)
{
    std::array<char, 4096> buffer{};
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got > 0) {
        text.append(buffer.data(), static_cast<std::size_t>(got));
        return true;
    }
    // True with `text` unchanged means nothing arrived yet, not the end.
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        return true;
    }
    if (got < 0 && errno != EIO) {
        fail("read");
    }
    return false;
}

void waitFor(int fd, short events, Clock::time_point deadline, const std::string& what)
{
    std::array<pollfd, 1> entry{pollfd{.fd = fd, .events = events, .revents = 0}};
    waitFor(entry, deadline, what);
}

bool readyToRead(int fd)
{
    pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
    // The zero timeout returns at once; a hang-up with no data left, or a failed poll, gives
    // false.
    return poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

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

} // namespace harness
