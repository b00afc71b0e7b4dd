# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# Cross build for 64-bit little-endian POWER Linux (Debian's ppc64el)
# with Debian's g++-powerpc64le-linux-gnu, run here under qemu-ppc64le.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(CIRCLE_AREA_TRIPLET powerpc64le-linux-gnu)
set(CIRCLE_AREA_QEMU ppc64le)
include("${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake")
