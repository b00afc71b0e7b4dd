# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# Cross build for 64-bit little-endian MIPS Linux (the n64 ABI)
# with Debian's g++-mips64el-linux-gnuabi64, run here under qemu-mips64el.
set(CMAKE_SYSTEM_PROCESSOR mips64el)
set(CIRCLE_AREA_TRIPLET mips64el-linux-gnuabi64)
set(CIRCLE_AREA_QEMU mips64el)
include("${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake")
