# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# Cross build for IBM Z Linux (big-endian)
# with Debian's g++-s390x-linux-gnu, run here under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CIRCLE_AREA_TRIPLET s390x-linux-gnu)
set(CIRCLE_AREA_QEMU s390x)
include("${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake")
