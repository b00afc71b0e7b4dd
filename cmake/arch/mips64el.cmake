# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# 64-bit little-endian MIPS Linux (the n64 ABI), cross-built with g++-mips64el-linux-gnuabi64 and
# run here under qemu-mips64el. MIPS has no control-flow landing pads.
set(CIRCLE_AREA_ARCH_PROCESSOR mips64el)
set(CIRCLE_AREA_ARCH_ALIASES "")
set(CIRCLE_AREA_ARCH_TRIPLET mips64el-linux-gnuabi64)
set(CIRCLE_AREA_ARCH_DEBIAN mips64el)
set(CIRCLE_AREA_ARCH_QEMU mips64el)
set(CIRCLE_AREA_ARCH_FILE_MACHINE "MIPS, MIPS64")
set(CIRCLE_AREA_ARCH_BYTE_ORDER LSB)
# Its directories in the sources of glibc and of GCC's runtime.
set(CIRCLE_AREA_ARCH_SOURCE_DIRS "mips")
set(CIRCLE_AREA_ARCH_DEBIAN_RELEASES "12 13")
set(CIRCLE_AREA_ARCH_SKIPS_DEBIAN_12 "Hardening.LANDING_PADS;Hardening.CONTROL_FLOW_NOTE")
set(CIRCLE_AREA_ARCH_SKIPS_DEBIAN_13 "Hardening.LANDING_PADS;Hardening.CONTROL_FLOW_NOTE")

set(CIRCLE_AREA_SHOWS_MACHINE "MIPS R3000")
# main reaches __stack_chk_guard and __stack_chk_fail through the GOT, which objdump shows as
# offsets from gp alone; the link keeps its relocations (--emit-relocs), which name them. They
# stay out of what is loaded, and the stripped program holds none of them.
set(CIRCLE_AREA_SHOWS_LINK_OPTIONS -Wl,--emit-relocs)
set(CIRCLE_AREA_SHOWS_CANARY_OPTIONS --reloc)
# objdump prints the relocations before main at its first line: only an instruction's own
# count, on its line. A dynamic program's symbols carry glibc's version (@GLIBC_2.4).
set(CIRCLE_AREA_SHOWS_CANARY
    ":\tld\t[^\n]+: R_MIPS_GOT_DISP\t__stack_chk_guard(@GLIBC_[0-9.]+)?\n.*:\tjalr\tt9\t[^\n]+: R_MIPS_JALR\t__stack_chk_fail(@GLIBC_[0-9.]+)?\n")
