// SPDX-FileCopyrightText: 2026 The circle-area authors
// SPDX-License-Identifier: MIT
// A login shell's session on a terminal, which runs the program as a job.
#pragma once

#include "child_side.hpp"

namespace harness {

// The program as a job of a login shell: a session leader owns the terminal, as the shell
// does, and starts the program as a job of its own in the foreground, so that the terminal's
// stop character stops it and a hang-up reaches it from the shell. The session ends as the
// program ended, with its exit status or by its signal. With `trace`, the session traces the
// job's system calls as the watcher does (the job must then not stop, which a tracer would see
// as its own). Only async-signal-safe calls; any failure ends the session with 127.
[[noreturn]] void runSession(const ChildSide& side);

} // namespace harness
