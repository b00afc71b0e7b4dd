// SPDX-FileCopyrightText: 2026 The circle-area authors
// SPDX-License-Identifier: MIT
// The child's side of the fork: what it does before it executes the program, with calls alone
// (async-signal-safe, no allocation), each failure ending it with 127.
#pragma once

#include "child_process.hpp"

#include <array>
#include <csignal>
#include <cstddef>
#include <sys/resource.h>

namespace harness {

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

// Only async-signal-safe calls between fork and exec; any failure ends the child with 127.
// Whatever the child opens is close-on-exec, and whatever the test inherited is closed: only
// the three standard streams reach the program.
void takeStreams(const ChildSide& side);
// Executes the program with only the three standard streams open, once the signals it is given
// are recorded for the test.
[[noreturn]] void execute(const ChildSide& side);
// takeStreams(), then execute().
[[noreturn]] void becomeProgram(const ChildSide& side);
void setDisposition(int signal, void (*handler)(int));
// Ends this process as the program ended: with its exit status, or by its signal.
[[noreturn]] void endAs(int status);
// Writes `text` whole to `fd`, as far as it goes.
void say(int fd, const char* text);
// Holds the program's standard streams, the very descriptions it gets, and reports their flags
// before it starts and after it ends, then ends as it did. Reports the program's process ID
// first. Only async-signal-safe calls; any failure ends the watcher with 127.
[[noreturn]] void watchProgram(const ChildSide& side);

} // namespace harness
