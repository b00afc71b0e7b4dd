# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# 64-bit RISC-V Linux, cross-built with g++-riscv64-linux-gnu and run here under qemu-riscv64.
# GCC has no option for RISC-V's landing pads (Zicfilp).
set(CIRCLE_AREA_ARCH_PROCESSOR riscv64)
set(CIRCLE_AREA_ARCH_ALIASES "")
set(CIRCLE_AREA_ARCH_TRIPLET riscv64-linux-gnu)
set(CIRCLE_AREA_ARCH_DEBIAN riscv64)
set(CIRCLE_AREA_ARCH_QEMU riscv64)
set(CIRCLE_AREA_ARCH_FILE_MACHINE "UCB RISC-V")
set(CIRCLE_AREA_ARCH_BYTE_ORDER LSB)
# Its directories in the sources of glibc and of GCC's runtime.
set(CIRCLE_AREA_ARCH_SOURCE_DIRS "riscv")
set(CIRCLE_AREA_ARCH_DEBIAN_RELEASES "12 13")
set(CIRCLE_AREA_ARCH_SKIPS_DEBIAN_12 "Hardening.LANDING_PADS;Hardening.CONTROL_FLOW_NOTE")
set(CIRCLE_AREA_ARCH_SKIPS_DEBIAN_13 "Hardening.LANDING_PADS;Hardening.CONTROL_FLOW_NOTE")

set(CIRCLE_AREA_SHOWS_MACHINE "RISC-V")
# main loads __stack_chk_guard through the GOT, which shows only as an address.
set(CIRCLE_AREA_SHOWS_CANARY "<__stack_chk_fail")
