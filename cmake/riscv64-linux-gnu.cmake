# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# Cross build for 64-bit RISC-V Linux
# with Debian's g++-riscv64-linux-gnu, run here under qemu-riscv64.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(CIRCLE_AREA_TRIPLET riscv64-linux-gnu)
set(CIRCLE_AREA_QEMU riscv64)
include("${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake")
