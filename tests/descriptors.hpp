// SPDX-FileCopyrightText: 2026 The circle-area authors
// SPDX-License-Identifier: MIT
// Owned descriptors and bounded waits on them: the harness's plumbing on the test's side.
#pragma once

#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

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

namespace harness {

// Long enough for a loaded machine or a sanitizer build, short enough to fail a hang quickly.
constexpr auto PATIENCE = std::chrono::seconds(20);

using Clock = std::chrono::steady_clock;

// Throws for the call `what` that failed, with its errno.
[[noreturn]] void fail(const std::string& what);

struct Pipe {
    Fd read;
    Fd write;
};

// A pipe, both ends close-on-exec.
Pipe makePipe();
// Standard error's two ends: a pipe, or a socket that keeps each write a record of its own.
Pipe makeErrorChannel(bool records);
// A pseudo-terminal's master side, its slave side unlocked.
Fd openTerminalMaster();
void setNonBlocking(int fd);
// Reads what `fd` has now into `text`; returns false at its end. On a terminal whose other side
// has closed, Linux reports EIO where a pipe reports end of file.
bool readSome(int fd, std::string& text);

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
void waitFor(int fd, short events, Clock::time_point deadline, const std::string& what);
// Whether `fd` has something to read now.
bool readyToRead(int fd);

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
void writePending(int fd, const std::string& pending);

} // namespace harness
