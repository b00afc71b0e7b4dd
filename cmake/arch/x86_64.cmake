# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# x86-64 Linux (Debian's amd64), built and tested natively: the machine CI runs on, so it has no
# qemu and no cross compiler. The fields are those of every architecture's file (cmake/arch/).
set(CIRCLE_AREA_ARCH_PROCESSOR x86_64)
set(CIRCLE_AREA_ARCH_ALIASES "AMD64|amd64")
set(CIRCLE_AREA_ARCH_TRIPLET x86_64-linux-gnu)
set(CIRCLE_AREA_ARCH_DEBIAN amd64)
# What file(1) says of its programs: the machine, and the byte order.
set(CIRCLE_AREA_ARCH_FILE_MACHINE "x86-64")
set(CIRCLE_AREA_ARCH_BYTE_ORDER LSB)
# Its directories in the sources of glibc and of GCC's runtime.
set(CIRCLE_AREA_ARCH_SOURCE_DIRS "x86_64;x86;i386")
# The Debian releases whose toolchains build it, and the tests each release's build skips there
# beyond what every build of its kind skips.
set(CIRCLE_AREA_ARCH_DEBIAN_RELEASES "12 13")
set(CIRCLE_AREA_ARCH_SKIPS_DEBIAN_12 "")
set(CIRCLE_AREA_ARCH_SKIPS_DEBIAN_13 "")

# How its programs show each property, in GNU binutils' words (cmake/Hardening.cmake): the
# control-flow protection; the linker option that names the input objects lacking its GNU property
# (the linker then leaves the property out of the program); the machine in readelf's header;
# main's use of the canary; main's first instruction, a landing pad; the property note's features.
set(CIRCLE_AREA_CONTROL_FLOW -fcf-protection=full)
set(CIRCLE_AREA_UNMARKED_REPORT -Wl,-z,cet-report=warning)
set(CIRCLE_AREA_UNMARKED_PATTERN "missing IBT and SHSTK properties")
set(CIRCLE_AREA_SHOWS_MACHINE "Advanced Micro Devices X86-64")
set(CIRCLE_AREA_SHOWS_CANARY "%fs:0x28.*<__stack_chk_fail")
set(CIRCLE_AREA_SHOWS_LANDING_PAD "endbr64")
set(CIRCLE_AREA_SHOWS_NOTE "x86 feature: IBT, SHSTK")
