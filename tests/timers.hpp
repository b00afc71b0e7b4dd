// SPDX-FileCopyrightText: 2026 The circle-area authors
// SPDX-License-Identifier: MIT
// The interval timers (setitimer, alarm) a process has armed, which /proc does not show: read by
// making the process itself call getitimer, once it is blocked in a call and so can time nothing.
#pragma once

#include <string>
#include <sys/types.h>

// What interval timers the process `pid`, a child of this one blocked in a system call, has
// armed: "" for none, else each one armed and its time left, as "ITIMER_REAL 99.98 s". The
// process is seized, interrupted, made to call getitimer(2) for each of its three timers at the
// instruction of the call it was blocked in, then put back as it was and let go: the call it was
// in starts again. Throws where it cannot be done here (another machine than x86-64, a process
// this one may not trace), saying why.
std::string armedIntervalTimers(pid_t pid);
