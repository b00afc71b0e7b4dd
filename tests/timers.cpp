// SPDX-FileCopyrightText: 2026 The circle-area authors
// SPDX-License-Identifier: MIT
#include "timers.hpp"
#include "descriptors.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <system_error>
#include <utility>

#if defined(__x86_64__)

namespace {

using harness::fail;

// Waits for the traced `pid` to stop; returns its wait status.
int stopOf(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, __WALL) < 0) {
        if (errno != EINTR) {
            fail("waitpid");
        }
    }
    if (!WIFSTOPPED(status)) {
        throw std::runtime_error("the process ended while it was seized");
    }
    return status;
}

// NOLINTBEGIN(cppcoreguidelines-pro-type-vararg): ptrace is a POSIX-style API

// Copies `size` bytes between this process's `local` and the traced `pid`'s `remote`.
void copyWith(pid_t pid, void* local, std::uint64_t remote, std::size_t size, bool toRemote)
{
    iovec here{.iov_base = local, .iov_len = size};
    // The process's address, reached through the kernel.
    // NOLINTNEXTLINE(performance-no-int-to-ptr,cppcoreguidelines-pro-type-reinterpret-cast)
    iovec there{.iov_base = reinterpret_cast<void*>(remote), .iov_len = size};
    const ssize_t done = toRemote ? process_vm_writev(pid, &here, 1, &there, 1, 0)
                                  : process_vm_readv(pid, &here, 1, &there, 1, 0);
    if (done != static_cast<ssize_t>(size)) {
        fail("process_vm_readv/writev");
    }
}

// Makes the stopped `pid`, whose registers are `saved` (stopped in a call made by the syscall
// instruction before saved.rip), call getitimer(`which`) there; returns the timer. Its answer
// goes to memory below its stack's red zone.
itimerval callGetitimer(pid_t pid, const user_regs_struct& saved, int which)
{
    user_regs_struct call = saved;
    call.rax = SYS_getitimer;
    call.orig_rax = ~0ULL; // no call to restart: the kernel runs the one set up here
    call.rip = saved.rip - 2;
    call.rdi = static_cast<unsigned long long>(which);
    call.rsi = (saved.rsp - 1024) & ~15ULL;
    if (ptrace(PTRACE_SETREGS, pid, nullptr, &call) != 0 ||
        ptrace(PTRACE_SINGLESTEP, pid, nullptr, nullptr) != 0) {
        fail("ptrace");
    }
    if (WSTOPSIG(stopOf(pid)) != SIGTRAP) {
        throw std::runtime_error("the seized process stopped by another signal than the step's");
    }
    user_regs_struct after{};
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &after) != 0) {
        fail("PTRACE_GETREGS");
    }
    if (after.rax != 0) {
        throw std::runtime_error("getitimer in the seized process failed: " +
                                 std::to_string(static_cast<long long>(after.rax)));
    }
    itimerval timer{};
    copyWith(pid, &timer, call.rsi, sizeof timer, false);
    return timer;
}

// The armed timers of the stopped `pid`, in armedIntervalTimers' words.
std::string readTimers(pid_t pid)
{
    user_regs_struct saved{};
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &saved) != 0) {
        fail("PTRACE_GETREGS");
    }
    errno = 0;
    const long code = ptrace(PTRACE_PEEKTEXT, pid, saved.rip - 2, nullptr);
    if (errno != 0 || (static_cast<unsigned long>(code) & 0xffffU) != 0x050fU) {
        throw std::runtime_error("the seized process is not stopped just after a syscall");
    }
    const std::uint64_t scratch = (saved.rsp - 1024) & ~15ULL;
    std::array<char, sizeof(itimerval)> kept{};
    copyWith(pid, kept.data(), scratch, kept.size(), false);
    std::ostringstream armed;
    for (const auto& [which, name] :
         {std::pair{ITIMER_REAL, "ITIMER_REAL"}, std::pair{ITIMER_VIRTUAL, "ITIMER_VIRTUAL"},
          std::pair{ITIMER_PROF, "ITIMER_PROF"}}) {
        const itimerval timer = callGetitimer(pid, saved, which);
        if (timer.it_value.tv_sec != 0 || timer.it_value.tv_usec != 0) {
            armed << (armed.tellp() > 0 ? ", " : "") << name << " "
                  << static_cast<double>(timer.it_value.tv_sec) +
                         (static_cast<double>(timer.it_value.tv_usec) / 1e6)
                  << " s";
        }
    }
    copyWith(pid, kept.data(), scratch, kept.size(), true);
    // As it was: the kernel restarts the call it was interrupted in once it goes on.
    if (ptrace(PTRACE_SETREGS, pid, nullptr, &saved) != 0) {
        fail("PTRACE_SETREGS");
    }
    return armed.str();
}

} // namespace

std::string armedIntervalTimers(pid_t pid)
{
    if (ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0) {
        fail("PTRACE_SEIZE of the program");
    }
    std::string armed;
    try {
        if (ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0) {
            fail("PTRACE_INTERRUPT");
        }
        stopOf(pid);
        armed = readTimers(pid);
    } catch (...) {
        ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
        throw;
    }
    if (ptrace(PTRACE_DETACH, pid, nullptr, nullptr) != 0) {
        fail("PTRACE_DETACH");
    }
    return armed;
}
// NOLINTEND(cppcoreguidelines-pro-type-vararg)

#else

std::string armedIntervalTimers(pid_t /*pid*/)
{
    throw std::runtime_error("the harness reads a process's interval timers on x86-64 alone");
}

#endif
