# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# 64-bit Arm Linux (Debian's arm64), cross-built with g++-aarch64-linux-gnu and run here under
# qemu-aarch64.
set(CIRCLE_AREA_ARCH_PROCESSOR aarch64)
set(CIRCLE_AREA_ARCH_ALIASES "arm64|ARM64")
set(CIRCLE_AREA_ARCH_TRIPLET aarch64-linux-gnu)
set(CIRCLE_AREA_ARCH_DEBIAN arm64)
set(CIRCLE_AREA_ARCH_QEMU aarch64)
# qemu's default CPU emulates pointer authentication with the QARMA5 cipher, at great cost for
# every signed return address. Debian 13's libstdc++ signs them in each of the small functions
# its num_get calls once a digit, so that a 40 MiB number took minutes there. Without it the
# signing instructions are the no-ops they are on older CPUs; the program's are still checked
# in its code (Hardening.LANDING_PADS, CONTROL_FLOW_NOTE).
set(CIRCLE_AREA_ARCH_QEMU_CPU max,pauth=off)
set(CIRCLE_AREA_ARCH_FILE_MACHINE "ARM aarch64")
set(CIRCLE_AREA_ARCH_BYTE_ORDER LSB)
# Its directories in the sources of glibc and of GCC's runtime.
set(CIRCLE_AREA_ARCH_SOURCE_DIRS "aarch64")
set(CIRCLE_AREA_ARCH_DEBIAN_RELEASES "12 13")
# Debian 13's start files and libraries carry the BTI and PAC property; Debian 12's do not.
set(CIRCLE_AREA_ARCH_SKIPS_DEBIAN_12 "Hardening.CONTROL_FLOW_NOTE")
set(CIRCLE_AREA_ARCH_SKIPS_DEBIAN_13 "")

set(CIRCLE_AREA_CONTROL_FLOW -mbranch-protection=standard)
# binutils 2.40 has no bti-report; force-bti warns for each unmarked input (in a check only).
set(CIRCLE_AREA_UNMARKED_REPORT -Wl,-z,force-bti)
set(CIRCLE_AREA_UNMARKED_PATTERN "BTI turned on by -z force-bti")
set(CIRCLE_AREA_SHOWS_MACHINE "AArch64")
# main loads __stack_chk_guard through the GOT, which shows only as an address, and calls
# __stack_chk_fail, named by the call's relocation, which the link keeps (--emit-relocs):
# binutils 2.44 labels a call into a PLT that begins with BTI's landing pad with another entry's
# name. The relocations stay out of what is loaded.
set(CIRCLE_AREA_SHOWS_LINK_OPTIONS -Wl,--emit-relocs)
set(CIRCLE_AREA_SHOWS_CANARY_OPTIONS --reloc)
set(CIRCLE_AREA_SHOWS_CANARY ": R_AARCH64_CALL26\t__stack_chk_fail(@GLIBC_[0-9.]+)?\n")
# -mbranch-protection=standard is two protections: return addresses signed (pac-ret), which
# main shows by beginning with paciasp, and BTI's landing pads. paciasp is a landing pad of
# its own where BTI is on; every function of ours that the link keeps signs its return
# address, so BTI adds no instruction to them (pac-ret alone gives the same program) and shows
# only in the property note.
set(CIRCLE_AREA_SHOWS_LANDING_PAD "(bti\tc|paciasp)")
set(CIRCLE_AREA_SHOWS_RETURN_SIGNING "paciasp")
set(CIRCLE_AREA_SHOWS_NOTE "AArch64 feature: BTI, PAC")
