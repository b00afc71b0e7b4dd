# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# 64-bit little-endian POWER Linux (Debian's ppc64el), cross-built with g++-powerpc64le-linux-gnu
# and run here under qemu-ppc64le. POWER has no control-flow landing pads.
set(CIRCLE_AREA_ARCH_PROCESSOR ppc64le)
set(CIRCLE_AREA_ARCH_ALIASES "powerpc64le")
set(CIRCLE_AREA_ARCH_TRIPLET powerpc64le-linux-gnu)
set(CIRCLE_AREA_ARCH_DEBIAN ppc64el)
set(CIRCLE_AREA_ARCH_QEMU ppc64le)
set(CIRCLE_AREA_ARCH_FILE_MACHINE "64-bit PowerPC")
set(CIRCLE_AREA_ARCH_BYTE_ORDER LSB)
# Its directories in the sources of glibc and of GCC's runtime.
set(CIRCLE_AREA_ARCH_SOURCE_DIRS "powerpc;rs6000")
set(CIRCLE_AREA_ARCH_DEBIAN_RELEASES "12 13")
set(CIRCLE_AREA_ARCH_SKIPS_DEBIAN_12 "Hardening.LANDING_PADS;Hardening.CONTROL_FLOW_NOTE")
set(CIRCLE_AREA_ARCH_SKIPS_DEBIAN_13 "Hardening.LANDING_PADS;Hardening.CONTROL_FLOW_NOTE")

set(CIRCLE_AREA_SHOWS_MACHINE "PowerPC64")
# The canary lives in the thread control block, 0x7010 below the thread pointer r13. A
# dynamic program calls __stack_chk_fail through a stub the linker names NNNNNNNN.plt_call.
set(CIRCLE_AREA_SHOWS_CANARY "-28688[(]r13[)].*<([0-9a-f]+[.]plt_call[.])?__stack_chk_fail")
