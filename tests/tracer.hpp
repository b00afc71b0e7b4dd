// SPDX-FileCopyrightText: 2026 The circle-area authors
// SPDX-License-Identifier: MIT
// The watcher's tracer: every system call the program makes, checked against those its
// dialogue needs. Only async-signal-safe calls, as it runs in the child's side of the fork.
#pragma once

#include "child_side.hpp"

#include <sys/types.h>

namespace harness {

// With `trace`, lets the parent trace this process from its next exec on; where this machine
// forbids it, says why on the calls pipe and ends.
void traceMeWhereAsked(const ChildSide& side);
// Runs the traced program to its end, passing on every signal it gets and reporting the first
// of its forbidden calls; returns its wait status. Not for stops, which a tracer sees too.
int traceProgram(const ChildSide& side, pid_t program);

} // namespace harness
