# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# Cross build for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu, run here under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CIRCLE_AREA_TRIPLET aarch64-linux-gnu)
set(CIRCLE_AREA_QEMU aarch64)
# qemu's default CPU emulates pointer authentication with the QARMA5 cipher, at great cost for
# every signed return address. Debian 13's libstdc++ signs them in each of the small functions
# its num_get calls once a digit, so that a 40 MiB number took minutes there. Without it the
# signing instructions are the no-ops they are on older CPUs; the program's are still checked
# in its code (Hardening.LANDING_PADS, CONTROL_FLOW_NOTE).
set(CIRCLE_AREA_QEMU_CPU max,pauth=off)
include("${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake")
