# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# IBM Z Linux, big-endian, cross-built with g++-s390x-linux-gnu and run here under qemu-s390x.
# IBM Z has no control-flow landing pads.
set(CIRCLE_AREA_ARCH_PROCESSOR s390x)
set(CIRCLE_AREA_ARCH_ALIASES "")
set(CIRCLE_AREA_ARCH_TRIPLET s390x-linux-gnu)
set(CIRCLE_AREA_ARCH_DEBIAN s390x)
set(CIRCLE_AREA_ARCH_QEMU s390x)
set(CIRCLE_AREA_ARCH_FILE_MACHINE "IBM S/390")
set(CIRCLE_AREA_ARCH_BYTE_ORDER MSB)
# Its directories in the sources of glibc and of GCC's runtime.
set(CIRCLE_AREA_ARCH_SOURCE_DIRS "s390")
set(CIRCLE_AREA_ARCH_DEBIAN_RELEASES "12 13")
set(CIRCLE_AREA_ARCH_SKIPS_DEBIAN_12 "Hardening.LANDING_PADS;Hardening.CONTROL_FLOW_NOTE")
set(CIRCLE_AREA_ARCH_SKIPS_DEBIAN_13 "Hardening.LANDING_PADS;Hardening.CONTROL_FLOW_NOTE")

set(CIRCLE_AREA_SHOWS_MACHINE "IBM S/390")
# The thread pointer is read from access registers a0 and a1; the canary is 40 bytes past it.
set(CIRCLE_AREA_SHOWS_CANARY "ear\t%r[0-9]+,%a0\n.*,40[(]%r[0-9]+[)].*<__stack_chk_fail")
