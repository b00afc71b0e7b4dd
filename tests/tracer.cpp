// SPDX-FileCopyrightText: 2026 The circle-area authors
// SPDX-License-Identifier: MIT
#include "tracer.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/audit.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace harness {

namespace {

// The NUL-terminated string at `address` in the traced `program`, cut at the buffer's size.
std::array<char, 512> stringIn(pid_t program, std::uint64_t address)
{
    std::array<char, 512> text{};
    iovec local{.iov_base = text.data(), .iov_len = text.size() - 1};
    // The program's address, read through the kernel.
    // NOLINTNEXTLINE(performance-no-int-to-ptr,cppcoreguidelines-pro-type-reinterpret-cast)
    iovec remote{.iov_base = reinterpret_cast<void*>(address), .iov_len = text.size() - 1};
    if (process_vm_readv(program, &local, 1, &remote, 1, 0) < 0) {
        text.fill('\0');
    }
    return text;
}

bool isPath(pid_t program, std::uint64_t address, const char* path)
{
    return std::strcmp(stringIn(program, address).data(), path) == 0;
}

// The system-call ABI of this machine's programs, as ptrace names it: a call through any other
// (the 32-bit gate int 0x80 of an x86-64 process, or x32's numbers) is read by other numbers,
// so it is refused before its number is looked at.
#if defined(__x86_64__)
constexpr std::uint32_t NATIVE_ABI = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t NATIVE_ABI = AUDIT_ARCH_AARCH64;
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
constexpr std::uint32_t NATIVE_ABI = AUDIT_ARCH_PPC64LE;
#elif defined(__s390x__)
constexpr std::uint32_t NATIVE_ABI = AUDIT_ARCH_S390X;
#elif defined(__riscv) && __riscv_xlen == 64
constexpr std::uint32_t NATIVE_ABI = AUDIT_ARCH_RISCV64;
#elif defined(__mips64) && defined(__MIPSEL__)
constexpr std::uint32_t NATIVE_ABI = AUDIT_ARCH_MIPSEL64;
#else
// Not known here: every traced call is then refused, naming the ABI it came through, until this
// machine's AUDIT_ARCH_ is added above.
constexpr std::uint32_t NATIVE_ABI = 0;
#endif

bool nativeCall(const __ptrace_syscall_info& info)
{
    if (info.arch != NATIVE_ABI) {
        return false;
    }
#ifdef __X32_SYSCALL_BIT
    // x32's calls come through the x86-64 ABI, their numbers marked with this bit.
    const auto& entry = info.entry; // NOLINT(cppcoreguidelines-pro-type-union-access): its ABI
    return (entry.nr & __X32_SYSCALL_BIT) == 0;
#else
    return true;
#endif
}

// A file the dynamic loader opens: its cache, or a shared object (libNAME.so, libNAME.so.N...)
// in a system library directory, named without "..".
bool isLoaders(pid_t program, std::uint64_t address)
{
    const std::array<char, 512> path = stringIn(program, address);
    const std::string_view name(path.data());
    if (name == "/etc/ld.so.cache") {
        return true;
    }
    const bool system = name.starts_with("/lib/") || name.starts_with("/lib64/") ||
                        name.starts_with("/usr/lib/") || name.starts_with("/usr/lib64/");
    const std::string_view file = name.substr(name.rfind('/') + 1);
    const std::size_t so = file.rfind(".so");
    return system && name.find("/..") == std::string_view::npos && file.starts_with("lib") &&
           so != std::string_view::npos &&
           file.find_first_not_of("0123456789.", so + 3) == std::string_view::npos;
}

// Whether the program may make the call whose entry `info` shows, through this machine's ABI:
// reading what it was given and writing its dialogue, memory, its own thread's set-up, reading
// its limits, its signals and its streams' flags (never setting them), asking whether a stream
// is a terminal, and for a `dynamic` program alone the loader opening its cache and libraries.
// Anything else, an open of any other path or with other flags, a timer, a signal's
// disposition or the mask set, a descriptor's flags set, a new process, is what the program
// must not do.
bool allowedCall(pid_t program, const __ptrace_syscall_info& info, bool dynamic)
{
    if (!nativeCall(info)) {
        return false;
    }
    const auto& entry = info.entry; // NOLINT(cppcoreguidelines-pro-type-union-access): its ABI
    const auto& arg = entry.args;
    switch (static_cast<long>(entry.nr)) {
    case SYS_read:
    case SYS_write:
    case SYS_lseek:
    case SYS_pread64:
    case SYS_brk:
    case SYS_mmap:
    case SYS_munmap:
    case SYS_mprotect:
    case SYS_set_tid_address:
    case SYS_set_robust_list:
    case SYS_rseq:
    case SYS_getrandom:
    case SYS_futex:
    case SYS_newfstatat:
    case SYS_statx:
    case SYS_fstat:
    case SYS_exit_group:
    case SYS_exit:
#ifdef SYS_arch_prctl
    case SYS_arch_prctl:
#endif
        return true;
    case SYS_prlimit64:
        return arg[2] == 0;
    case SYS_ioctl:
        return arg[1] == TCGETS;
    case SYS_close:
        return arg[0] > 2;
    case SYS_rt_sigaction:
    case SYS_rt_sigprocmask:
        return arg[1] == 0;
    case SYS_fcntl:
        return arg[1] == F_GETFL || arg[1] == F_GETFD;
#ifdef SYS_readlink
    case SYS_readlink:
        return isPath(program, arg[0], "/proc/self/exe");
#endif
    case SYS_readlinkat:
        return static_cast<int>(arg[0]) == AT_FDCWD && isPath(program, arg[1], "/proc/self/exe");
#ifdef SYS_access
    case SYS_access:
        return dynamic && isPath(program, arg[0], "/etc/ld.so.preload");
#endif
    case SYS_faccessat:
        return dynamic && static_cast<int>(arg[0]) == AT_FDCWD &&
               isPath(program, arg[1], "/etc/ld.so.preload");
    case SYS_openat:
        return dynamic && static_cast<int>(arg[0]) == AT_FDCWD &&
               arg[2] == (O_RDONLY | O_CLOEXEC) && isLoaders(program, arg[1]);
    default:
        return false;
    }
}

// Appends `value` in base BASE (10 or 16) to `line`, which holds `size` characters.
template <std::uint64_t BASE>
void appendNumber(std::array<char, 1024>& line, std::size_t& size, std::uint64_t value)
{
    static_assert(BASE == 10 || BASE == 16);
    std::array<char, 21> digits{};
    std::size_t count = 0;
    for (bool first = true; first || value != 0; first = false) {
        digits.at(count++) = std::string_view("0123456789abcdef").at(value % BASE);
        value /= BASE;
    }
    while (count > 0 && size < line.size() - 2) {
        line.at(size++) = digits.at(--count);
    }
}

// Reports a forbidden call: its number and arguments, and the string its first two point to.
void reportCall(int calls, pid_t program, const __ptrace_syscall_info& info)
{
    const auto& entry = info.entry; // NOLINT(cppcoreguidelines-pro-type-union-access): its ABI
    std::array<char, 1024> line{};
    std::size_t size = 0;
    const auto append = [&line, &size](const char* text) {
        while (*text != '\0' && size < line.size() - 2) {
            line.at(size++) = *text;
            text = std::next(text);
        }
    };
    append("system call ");
    if (!nativeCall(info)) {
        append("through another ABI (");
        appendNumber<16>(line, size, info.arch);
        append(") ");
    }
    appendNumber<10>(line, size, entry.nr);
    append(" (");
    for (const std::uint64_t arg : entry.args) {
        append(" 0x");
        appendNumber<16>(line, size, arg);
    }
    append(" )");
    for (const std::uint64_t arg : {entry.args[0], entry.args[1]}) {
        // A path, where the argument points to one: printable text, not some other memory.
        const std::array<char, 512> text = stringIn(program, arg);
        const std::string_view shown(text.data());
        const bool printable =
            std::ranges::all_of(shown, [](char c) { return c >= ' ' && c <= '~'; });
        if (!shown.empty() && printable) {
            append(" \"");
            append(text.data());
            append("\"");
        }
    }
    line.at(size) = '\n';
    say(calls, line.data());
}

} // namespace

void traceMeWhereAsked(const ChildSide& side)
{
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): ptrace is a POSIX-style API
    if (side.trace && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
        say(side.calls, "cannot trace: ");
        say(side.calls, std::strerror(errno));
        _exit(127);
    }
}

// NOLINTBEGIN(cppcoreguidelines-pro-type-vararg): ptrace is a POSIX-style API
int traceProgram(const ChildSide& side, pid_t program)
{
    constexpr int MOST_REPORTED = 16;
    int reported = 0;
    int status = 0;
    int deliver = 0;
    // The first stop is the one after exec, where the program's own calls begin. A session's
    // handlers may interrupt the wait.
    pid_t waited = -1;
    while ((waited = waitpid(program, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited != program || !WIFSTOPPED(status) ||
        ptrace(PTRACE_SETOPTIONS, program, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) !=
            0) {
        return status;
    }
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, program, nullptr, deliver) != 0) {
            _exit(127);
        }
        deliver = 0;
        while (waitpid(program, &status, 0) < 0) {
            if (errno != EINTR) {
                _exit(127);
            }
        }
        if (!WIFSTOPPED(status)) {
            return status;
        }
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            deliver = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, program, sizeof info, &info) <= 0) {
            _exit(127);
        }
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY && !allowedCall(program, info, side.dynamic) &&
            reported++ < MOST_REPORTED) {
            reportCall(side.calls, program, info);
        }
    }
}
// NOLINTEND(cppcoreguidelines-pro-type-vararg)

} // namespace harness
